// Sixteen bytes at a time with SSE2, which every x86-64 processor has: the
// sse2 kernel, the generic steps over SSE2's primitives. Without SSE2, or
// when configured with -DGRIDSIM_SIMD=OFF (GRIDSIM_NO_SIMD), sse2_kernel is
// not built and only the scalar kernel (swar.hpp) is.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/kernels/sixteen_bytes.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/short_numbers.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__) && !defined(GRIDSIM_NO_SIMD)
#include <emmintrin.h>
#define GRIDSIM_HAS_SSE2 1
#else
#define GRIDSIM_HAS_SSE2 0
#endif

#if GRIDSIM_HAS_SSE2
// The build assumes SSE2 (x86-64's baseline): no target region.
namespace gridsim::sse2 {

using bytes = __m128i;
using mask = __m128i;
inline constexpr std::size_t width = 16;

inline bytes load(const char* p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline bytes splat(char c) noexcept { return _mm_set1_epi8(c); }
inline bytes splat_pair(char low, char high) noexcept {
    return _mm_set1_epi16(static_cast<short>(static_cast<unsigned char>(high) << 8 | static_cast<unsigned char>(low)));
}
inline bytes add(bytes a, bytes b) noexcept { return _mm_add_epi8(a, b); }
inline bytes sub(bytes a, bytes b) noexcept { return _mm_sub_epi8(a, b); }
inline bytes both(bytes a, bytes b) noexcept { return _mm_and_si128(a, b); }
inline bytes either(bytes a, bytes b) noexcept { return _mm_or_si128(a, b); }
inline bytes flip(bytes a, bytes b) noexcept { return _mm_xor_si128(a, b); }
inline bytes select(mask m, bytes a, bytes b) noexcept {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
inline mask equal(bytes a, bytes b) noexcept { return _mm_cmpeq_epi8(a, b); }
// As min(a, b) == a: SSE2 has no unsigned compare.
inline mask at_most(bytes a, bytes b) noexcept { return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a); }
template <int k>
inline bytes shifted_up(bytes a) noexcept {
    return _mm_slli_si128(a, k);
}
// SSE2 has no bytewise multiply: 2a + 8a.
inline bytes times_ten(bytes a) noexcept {
    const bytes twice = add(a, a);
    return add(twice, add(add(twice, twice), add(twice, twice)));
}
inline unsigned to_bits(mask m) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
inline bool all_set(mask m) noexcept { return _mm_movemask_epi8(m) == 0xffff; }
inline void store_values(std::int8_t* p, bytes a) noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(p), a); }
inline void store_low_halves(bytes a, std::int32_t* p) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(a, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi16(a, _mm_setzero_si128()));
}
inline unsigned low_half_bits(mask m, mask n) noexcept { return to_bits(_mm_packus_epi16(m, n)); }

#include "scan/kernels/generic/common.inc"
#include "scan/kernels/generic/steps.inc"

}  // namespace gridsim::sse2

namespace gridsim {

// Sixteen bytes a test, on every x86-64; the scalar kernel's four-cell tests
// after its own.
struct sse2_kernel : sixteen_byte_kernel<sse2::parts> {
    static constexpr std::string_view name = "sse2";
    static constexpr std::string_view target{};  // none
};

}  // namespace gridsim
#else
namespace gridsim {
using sse2_kernel = not_built_kernel;
}
#endif
