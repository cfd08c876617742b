// Thirty-two bytes at a time with AVX2, for the avx2 kernel. The default
// build does not assume AVX2: these functions carry the target themselves,
// and only code that has checked the processor (widest_kernel()) reaches
// them. GRIDSIM_HAS_AVX2 is 0 where the compiler cannot target it.
#pragma once

#include "sse2.hpp"

#include <cstdint>

#if GRIDSIM_HAS_SSE2 && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define GRIDSIM_HAS_AVX2 1
#else
#define GRIDSIM_HAS_AVX2 0
#endif

namespace gridsim::avx2 {

inline constexpr bool has_avx2 = GRIDSIM_HAS_AVX2 != 0;

#if GRIDSIM_HAS_AVX2
namespace detail {
[[gnu::target("avx2")]] inline __m256i at_most(__m256i x, char limit) noexcept {
    return _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(limit)), x);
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
    const __m256i digits = detail::at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), 9);
    const __m256i spaces = _mm256_or_si256(detail::at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8('\t')), '\r' - '\t'),
                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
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
    const __m256i digits = detail::at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8('0')), 9);
    const __m256i spaces = _mm256_or_si256(detail::at_most(_mm256_sub_epi8(bytes, _mm256_set1_epi8('\t')), '\r' - '\t'),
                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')));
    const __m256i even = _mm256_set1_epi16(0x00ff);  // the low byte of each 16-bit lane
    const __m256i shape = _mm256_or_si256(_mm256_and_si256(even, digits), _mm256_andnot_si256(even, spaces));
    if (_mm256_movemask_epi8(shape) != -1) return false;
    const __m256i values = _mm256_and_si256(even, _mm256_sub_epi8(bytes, _mm256_set1_epi8('0')));  // 16 lanes, 0..9
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(values)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8),
                        _mm256_cvtepu16_epi32(_mm256_extracti128_si256(values, 1)));
    return true;
}
#else
inline bool sixteen_single_digits(const char*, std::int32_t*) noexcept { return false; }
inline void classify_short_numbers(const char*, short_numbers& out) noexcept { out = {}; }
#endif

}  // namespace gridsim::avx2
