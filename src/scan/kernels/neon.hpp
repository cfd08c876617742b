// Sixteen bytes at a time with NEON (Advanced SIMD), which every arm64
// processor has: the neon kernel, the generic steps over NEON's primitives.
// NEON has no movemask: a mask of whole bytes becomes bits by weighting
// each byte with its bit and adding across each half (to_bits). Without
// NEON, or with -DGRIDSIM_SIMD=OFF, neon_kernel is not built.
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

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__AARCH64EB__) && !defined(GRIDSIM_NO_SIMD)
#include <arm_neon.h>
#define GRIDSIM_HAS_NEON 1
#else
#define GRIDSIM_HAS_NEON 0
namespace gridsim {
using neon_kernel = not_built_kernel;  // the kernel table leaves it out
}
#endif

#if GRIDSIM_HAS_NEON
// The build assumes NEON (arm64's baseline): no target region.
namespace gridsim::neon {

// NEON's own register type is a GCC vector of sixteen unsigned chars.
using bytes = uint8x16_t;
inline constexpr std::string_view kernel_name = "neon";
inline constexpr std::string_view kernel_target{};  // none: the build assumes it
using register_type = uint8x16_t;
#include "scan/kernels/generic/vector_ops.inc"

template <int k>
inline bytes shifted_up(bytes a) noexcept {
    return vextq_u8(vdupq_n_u8(0), a, 16 - k);
}
inline unsigned to_bits(bytes m) noexcept {
    constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(m, vld1q_u8(weights));
    return unsigned{vaddv_u8(vget_low_u8(weighted))} | unsigned{vaddv_u8(vget_high_u8(weighted))} << 8;
}
inline bool all_set(bytes m) noexcept { return vminvq_u8(m) == 0xff; }
inline void store_low_halves(bytes a, std::int32_t* p) noexcept {
    const uint16x8_t halves = vreinterpretq_u16_u8(a);
    vst1q_s32(p, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(halves))));
    vst1q_s32(p + 4, vreinterpretq_s32_u32(vmovl_high_u16(halves)));
}
// The low bytes weighted 1, 2, 4, ...: their sum is eight bits a register.
inline unsigned low_half_bits(bytes m, bytes n) noexcept {
    constexpr std::uint8_t weights[16] = {1, 0, 2, 0, 4, 0, 8, 0, 16, 0, 32, 0, 64, 0, 128, 0};
    const uint8x16_t w = vld1q_u8(weights);
    return unsigned{vaddvq_u8(vandq_u8(m, w))} | unsigned{vaddvq_u8(vandq_u8(n, w))} << 8;
}

#include "scan/kernels/generic/steps.inc"

}  // namespace gridsim::neon

namespace gridsim {

// Sixteen bytes a test on arm64; the scalar kernel's four-cell tests after
// its own.
using neon_kernel = sixteen_byte_kernel<neon::parts>;

}  // namespace gridsim
#endif
