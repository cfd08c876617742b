// Sixteen bytes at a time with SSE2, which every x86-64 processor has: the
// sse2 kernel, whose tests the avx2 kernel takes after its own. Without
// SSE2, or when configured with -DGRIDSIM_SIMD=OFF (GRIDSIM_NO_SIMD),
// GRIDSIM_HAS_SSE2 is 0, nothing here is defined, and only the scalar
// kernel (swar.hpp) is built.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernels/sixteen_bytes.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/short_numbers.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) && !defined(GRIDSIM_NO_SIMD)
#include <emmintrin.h>
#define GRIDSIM_HAS_SSE2 1
#else
#define GRIDSIM_HAS_SSE2 0
#endif

#if GRIDSIM_HAS_SSE2
namespace gridsim::sse2 {

using bytes16 = __m128i;

inline bytes16 load16(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

namespace detail {
// x <= limit in each byte, unsigned, as min(x, limit) == x: SSE2 has no
// unsigned compare.
inline __m128i at_most(__m128i x, char limit) noexcept {
    return _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(limit)), x);
}
inline __m128i digit_bytes(__m128i bytes) noexcept { return at_most(_mm_sub_epi8(bytes, _mm_set1_epi8('0')), 9); }
inline __m128i space_bytes(__m128i bytes) noexcept {
    using gridsim::detail::whitespace_run_first, gridsim::detail::whitespace_run_last, gridsim::detail::whitespace_lone;
    return _mm_or_si128(at_most(_mm_sub_epi8(bytes, _mm_set1_epi8(static_cast<char>(whitespace_run_first))),
                                static_cast<char>(whitespace_run_last - whitespace_run_first)),
                        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(static_cast<char>(whitespace_lone))));
}
}  // namespace detail

// When `bytes` are eight one-digit numbers, each followed by one whitespace
// byte, stores their values in out[0..8) and returns true; otherwise stores
// nothing.
inline bool eight_single_digits(bytes16 bytes, std::int32_t* out) noexcept {
    const __m128i even = _mm_set1_epi16(0x00ff);  // the low byte of each 16-bit lane
    const __m128i shape = _mm_or_si128(_mm_and_si128(even, detail::digit_bytes(bytes)),
                                       _mm_andnot_si128(even, detail::space_bytes(bytes)));
    if (_mm_movemask_epi8(shape) != 0xffff) return false;
    const __m128i values = _mm_and_si128(even, _mm_sub_epi8(bytes, _mm_set1_epi8('0')));  // eight 16-bit lanes, 0..9
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(values, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(values, zero));
    return true;
}

// The classes and values of the sixteen bytes at p (short_numbers).
inline void classify_short_numbers(const char* p, short_numbers& out) noexcept {
    const __m128i bytes = load16(p);
    const __m128i digits = detail::digit_bytes(bytes);
    const __m128i minus = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-'));
    const __m128i signs = _mm_or_si128(minus, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('+')));
    const __m128i ones = _mm_and_si128(digits, _mm_sub_epi8(bytes, _mm_set1_epi8('0')));
    // Byte i - 1 at i: the tens where i is the second digit, 0 where the
    // byte before is not a digit.
    const __m128i tens = _mm_slli_si128(ones, 1);
    const __m128i twice = _mm_add_epi8(tens, tens);
    const __m128i eight_times = _mm_add_epi8(_mm_add_epi8(twice, twice), _mm_add_epi8(twice, twice));
    const __m128i magnitude = _mm_add_epi8(ones, _mm_add_epi8(twice, eight_times));
    // A '-' just before, or two before with a digit between.
    const __m128i negative =
        _mm_or_si128(_mm_slli_si128(minus, 1), _mm_and_si128(_mm_slli_si128(minus, 2), _mm_slli_si128(digits, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out.values), _mm_sub_epi8(_mm_xor_si128(magnitude, negative), negative));
    out.digits = static_cast<std::uint32_t>(_mm_movemask_epi8(digits));
    out.spaces = static_cast<std::uint32_t>(_mm_movemask_epi8(detail::space_bytes(bytes)));
    out.signs = static_cast<std::uint32_t>(_mm_movemask_epi8(signs));
}

// When `bytes` are eight cells of a 0/1 grid, each a '0' or '1' followed by
// one whitespace byte, sets bits 0..7 of `bits` to their values and returns
// true.
inline bool eight_bit_cells(bytes16 bytes, unsigned& bits) noexcept {
    const __m128i even = _mm_set1_epi16(0x00ff);
    const __m128i binary = _mm_cmpeq_epi8(_mm_or_si128(bytes, _mm_set1_epi8(1)), _mm_set1_epi8('1'));
    const __m128i shape = _mm_or_si128(_mm_and_si128(even, binary), _mm_andnot_si128(even, detail::space_bytes(bytes)));
    if (_mm_movemask_epi8(shape) != 0xffff) return false;
    // Each 16-bit lane is 0x00ff for a '1' (a separator is never '1'), which
    // packs to one byte.
    const __m128i ones = _mm_and_si128(even, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('1')));
    bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_packus_epi16(ones, _mm_setzero_si128())));
    return true;
}

// Bit i set where byte i is not an ASCII digit, for i in 0..16.
inline unsigned non_digits(bytes16 bytes) noexcept {
    return ~static_cast<unsigned>(_mm_movemask_epi8(detail::digit_bytes(bytes))) & 0xffffU;
}

}  // namespace gridsim::sse2

namespace gridsim {

// Sixteen bytes a test, on every x86-64.
struct sse2_primitives {
    using bytes = sse2::bytes16;
    static bytes load(const char* p) noexcept { return sse2::load16(p); }
    static bool eight_single_digits(bytes b, std::int32_t* out) noexcept { return sse2::eight_single_digits(b, out); }
    static bool eight_bit_cells(bytes b, unsigned& bits) noexcept { return sse2::eight_bit_cells(b, bits); }
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept {
        sse2::classify_short_numbers(p, window);
    }
    static unsigned non_digits(bytes b) noexcept { return sse2::non_digits(b); }
};
using sse2_kernel = sixteen_byte_kernel<sse2_primitives>;

}  // namespace gridsim
#endif
