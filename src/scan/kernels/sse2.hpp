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
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(GRIDSIM_NO_SIMD)
#include <emmintrin.h>
#define GRIDSIM_HAS_SSE2 1
#else
#define GRIDSIM_HAS_SSE2 0
namespace gridsim {
using sse2_kernel = not_built_kernel;  // the kernel table leaves it out
}
#endif

#if GRIDSIM_HAS_SSE2
// The build assumes SSE2 (x86-64's baseline): no target region.
namespace gridsim::sse2 {

using bytes = std::uint8_t __attribute__((vector_size(16)));
inline constexpr std::string_view kernel_name = "sse2";
inline constexpr std::string_view kernel_target{};  // none: the build assumes it
using register_type = __m128i;
#include "scan/kernels/generic/vector_ops.inc"

template <int k>
inline bytes shifted_up(bytes a) noexcept {
    return of(_mm_slli_si128(reg(a), k));
}
inline unsigned to_bits(bytes m) noexcept { return static_cast<unsigned>(_mm_movemask_epi8(reg(m))); }
inline bool all_set(bytes m) noexcept { return _mm_movemask_epi8(reg(m)) == 0xffff; }
inline void store_low_halves(bytes a, std::int32_t* p) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi16(reg(a), _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi16(reg(a), _mm_setzero_si128()));
}
inline unsigned low_half_bits(bytes m, bytes n) noexcept { return to_bits(of(_mm_packus_epi16(reg(m), reg(n)))); }

#include "scan/kernels/generic/steps.inc"

}  // namespace gridsim::sse2

namespace gridsim {

// Sixteen bytes a test, on every x86-64; the scalar kernel's four-cell tests
// after its own.
using sse2_kernel = sixteen_byte_kernel<sse2::parts>;

}  // namespace gridsim
#endif
