// Thirty-two bytes at a time with AVX2, for the avx2 kernel. The default
// build does not assume AVX2: these functions carry the target themselves,
// and only code that has checked the processor (widest_kernel()) reaches
// them. GRIDSIM_HAS_AVX2 is 0 where the compiler cannot target it.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernels/sse2.hpp"

#include <cstdint>

#if GRIDSIM_HAS_SSE2 && (defined(__GNUC__) || defined(__clang__))
// GCC 12 warns inside its own AVX-512 intrinsics, which start from an
// undefined register (its bug 105593); the warning is about the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define GRIDSIM_HAS_AVX2 1
#else
#define GRIDSIM_HAS_AVX2 0
#endif

#if GRIDSIM_HAS_AVX2
namespace gridsim::avx2 {

namespace detail {
// x <= limits in each byte, unsigned.
[[gnu::target("avx2")]] inline __m256i at_most_each(__m256i x, __m256i limits) noexcept {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, limits), x);
}
[[gnu::target("avx2")]] inline __m256i at_most(__m256i x, char limit) noexcept {
    return at_most_each(x, _mm256_set1_epi8(limit));
}
[[gnu::target("avx2")]] inline __m256i digit_bytes(__m256i bytes) noexcept {
    return at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), 9);
}
[[gnu::target("avx2")]] inline __m256i space_bytes(__m256i bytes) noexcept {
    using gridsim::detail::whitespace_run_first, gridsim::detail::whitespace_run_last, gridsim::detail::whitespace_lone;
    return _mm256_or_si256(at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8(static_cast<char>(whitespace_run_first))),
                                   static_cast<char>(whitespace_run_last - whitespace_run_first)),
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(static_cast<char>(whitespace_lone))));
}
// Byte i - k at i, across the two 128-bit lanes; 0 in the first k bytes.
template <int k>
[[gnu::target("avx2")]] inline __m256i shifted_up(__m256i x) noexcept {
    return _mm256_alignr_epi8(x, _mm256_permute2x128_si256(x, x, 0x08), 16 - k);
}
}  // namespace detail

// The classes and values of the 32 bytes at p (short_numbers); the same
// steps as sse2::classify_short_numbers, twice as wide.
[[gnu::target("avx2")]] inline void classify_short_numbers(const char* p, short_numbers& out) noexcept {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i digits = detail::digit_bytes(bytes);
    const __m256i spaces = detail::space_bytes(bytes);
    const __m256i minus = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-'));
    const __m256i signs = _mm256_or_si256(minus, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('+')));
    const __m256i ones = _mm256_and_si256(digits, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));
    const __m256i tens = detail::shifted_up<1>(ones);
    const __m256i twice = _mm256_add_epi8(tens, tens);
    const __m256i eight_times = _mm256_add_epi8(_mm256_add_epi8(twice, twice), _mm256_add_epi8(twice, twice));
    const __m256i magnitude = _mm256_add_epi8(ones, _mm256_add_epi8(twice, eight_times));
    const __m256i negative = _mm256_or_si256(
        detail::shifted_up<1>(minus), _mm256_and_si256(detail::shifted_up<2>(minus), detail::shifted_up<1>(digits)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(out.values),
                       _mm256_sub_epi8(_mm256_xor_si256(magnitude, negative), negative));
    out.digits = static_cast<std::uint32_t>(_mm256_movemask_epi8(digits));
    out.spaces = static_cast<std::uint32_t>(_mm256_movemask_epi8(spaces));
    out.signs = static_cast<std::uint32_t>(_mm256_movemask_epi8(signs));
}

// When the 32 bytes at p are sixteen one-digit numbers, each followed by one
// whitespace byte, stores their values in out[0..16) and returns true;
// otherwise stores nothing. The same test as sse2::eight_single_digits,
// twice as wide.
[[gnu::target("avx2")]] inline bool sixteen_single_digits(const char* p, std::int32_t* out) noexcept {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i digits = detail::digit_bytes(bytes);
    const __m256i spaces = detail::space_bytes(bytes);
    const __m256i even = _mm256_set1_epi16(0x00ff);  // the low byte of each 16-bit lane
    const __m256i shape = _mm256_or_si256(_mm256_and_si256(even, digits), _mm256_andnot_si256(even, spaces));
    if (_mm256_movemask_epi8(shape) != -1) return false;
    const __m256i values = _mm256_and_si256(even, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));  // 16 lanes, 0..9
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(values)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(values, 1)));
    return true;
}
namespace detail {
[[gnu::target("avx2")]] inline __m256i load32(const char* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// All bits of each byte set where an even byte is '0' or '1' and an odd
// byte whitespace: less the expected lowest byte ('0' even, the whitespace
// run's first odd), each is at most 1 (even) or the run's length less one
// (odd), or else it is the lone whitespace byte (odd; an even '0' matches
// there too, which is allowed anyway).
[[gnu::target("avx2")]] inline __m256i bit_cell_shape(__m256i bytes) noexcept {
    using gridsim::detail::whitespace_run_first, gridsim::detail::whitespace_run_last, gridsim::detail::whitespace_lone;
    const __m256i offsets =
        _mm256_sub_epi8(bytes, _mm256_set1_epi16(static_cast<short>(whitespace_run_first << 8 | '0')));
    const __m256i in_range = at_most_each(
        offsets, _mm256_set1_epi16(static_cast<short>((whitespace_run_last - whitespace_run_first) << 8 | 1)));
    return _mm256_or_si256(in_range,
                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi16(static_cast<short>(whitespace_lone << 8 | '0'))));
}
// Byte 0xff for each '1' (never a separator), 0 else: 16-bit lanes of 0x00ff
// or 0 in a 0/1 shape.
[[gnu::target("avx2")]] inline __m256i ones(__m256i bytes) noexcept {
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('1'));
}
// The values of 32 cells from two loads in that shape: each lane packs to a
// byte, and the 64-bit quarters are put back in reading order.
[[gnu::target("avx2")]] inline std::uint32_t bit_cell_values(__m256i first, __m256i second) noexcept {
    const __m256i packed = _mm256_packus_epi16(ones(first), ones(second));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_permute4x64_epi64(packed, 0xd8)));
}
}  // namespace detail

// When the 32 bytes at p are sixteen cells of a 0/1 grid, each a '0' or '1'
// followed by one whitespace byte, sets bits 0..15 of `bits` to their
// values and returns true. The same test as sse2::eight_bit_cells, twice as
// wide.
[[gnu::target("avx2")]] inline bool sixteen_bit_cells(const char* p, unsigned& bits) noexcept {
    const __m256i bytes = detail::load32(p);
    if (_mm256_movemask_epi8(detail::bit_cell_shape(bytes)) != -1) return false;
    bits = detail::bit_cell_values(bytes, _mm256_setzero_si256()) & 0xffffU;
    return true;
}

// The same for sixty-four cells in the 128 bytes at p, with one test for
// all four loads: one word of cells.
[[gnu::target("avx2")]] inline bool sixty_four_bit_cells(const char* p, std::uint64_t& bits) noexcept {
    const __m256i a = detail::load32(p);
    const __m256i b = detail::load32(p + 32);
    const __m256i c = detail::load32(p + 64);
    const __m256i d = detail::load32(p + 96);
    const __m256i shape = _mm256_and_si256(_mm256_and_si256(detail::bit_cell_shape(a), detail::bit_cell_shape(b)),
                                           _mm256_and_si256(detail::bit_cell_shape(c), detail::bit_cell_shape(d)));
    if (_mm256_movemask_epi8(shape) != -1) return false;
    bits = std::uint64_t{detail::bit_cell_values(a, b)} | std::uint64_t{detail::bit_cell_values(c, d)} << 32;
    return true;
}
}  // namespace gridsim::avx2

namespace gridsim {

// Thirty-two bytes a test, where the processor has AVX2; the sse2 kernel's
// tests after its own. Its functions carry their target: only the entry
// points compiled for it (scan_kernel.cpp) may reach them.
struct avx2_kernel : sse2_kernel {
    struct sixteen_single_digits {
        static constexpr std::size_t bytes = 32, cells = 16, loads = 1;
        static bool read(const char* p, std::int32_t* out) noexcept { return avx2::sixteen_single_digits(p, out); }
    };
    struct sixty_four_bit_cells {
        static constexpr std::size_t bytes = 128, cells = 64, loads = 4;
        static bool read(const char* p, std::uint64_t& bits) noexcept { return avx2::sixty_four_bit_cells(p, bits); }
    };
    struct sixteen_bit_cells {
        static constexpr std::size_t bytes = 32, cells = 16, loads = 1;
        static bool read(const char* p, std::uint64_t& bits) noexcept {
            unsigned sixteen = 0;
            if (!avx2::sixteen_bit_cells(p, sixteen)) return false;
            bits = sixteen;
            return true;
        }
    };
    using single_digit_steps = steps<sixteen_single_digits, eight_single_digits, four_single_digits>;
    using bit_cell_steps = steps<sixty_four_bit_cells, sixteen_bit_cells, eight_bit_cells, four_bit_cells>;

    static constexpr unsigned window_width = 32;
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept {
        avx2::classify_short_numbers(p, window);
    }
    // The window loop out of line, compiled for AVX2, and kept by the
    // kernels built on this one: inlined into the entry point it made
    // int2000, whose cells never get this far, 1.1x slower (docs/design.md).
    static constexpr bool windows_out_of_line = true;
    using window_kernel = avx2_kernel;
};

}  // namespace gridsim
#endif
