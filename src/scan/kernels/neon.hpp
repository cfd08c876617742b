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
#include <string_view>

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(__AARCH64EB__) && !defined(GRIDSIM_NO_SIMD)
#include <arm_neon.h>
#define GRIDSIM_HAS_NEON 1
#else
#define GRIDSIM_HAS_NEON 0
#endif

#if GRIDSIM_HAS_NEON
// The build assumes NEON (arm64's baseline): no target region.
namespace gridsim::neon {

using bytes = uint8x16_t;
using mask = uint8x16_t;
inline constexpr std::size_t width = 16;

inline bytes load(const char* p) noexcept { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }
inline bytes splat(char c) noexcept { return vdupq_n_u8(static_cast<std::uint8_t>(c)); }
// Little-endian lanes: the low byte of a 16-bit lane is the even byte.
inline bytes splat_pair(char low, char high) noexcept {
    return vreinterpretq_u8_u16(vdupq_n_u16(
        static_cast<std::uint16_t>(static_cast<unsigned char>(high) << 8 | static_cast<unsigned char>(low))));
}
inline bytes add(bytes a, bytes b) noexcept { return vaddq_u8(a, b); }
inline bytes sub(bytes a, bytes b) noexcept { return vsubq_u8(a, b); }
inline bytes both(bytes a, bytes b) noexcept { return vandq_u8(a, b); }
inline bytes either(bytes a, bytes b) noexcept { return vorrq_u8(a, b); }
inline bytes flip(bytes a, bytes b) noexcept { return veorq_u8(a, b); }
inline bytes select(mask m, bytes a, bytes b) noexcept { return vbslq_u8(m, a, b); }
inline mask equal(bytes a, bytes b) noexcept { return vceqq_u8(a, b); }
inline mask at_most(bytes a, bytes b) noexcept { return vcleq_u8(a, b); }
template <int k>
inline bytes shifted_up(bytes a) noexcept {
    return vextq_u8(vdupq_n_u8(0), a, 16 - k);
}
inline bytes times_ten(bytes a) noexcept { return vmulq_u8(a, vdupq_n_u8(10)); }
inline unsigned to_bits(mask m) noexcept {
    constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(m, vld1q_u8(weights));
    return unsigned{vaddv_u8(vget_low_u8(weighted))} | unsigned{vaddv_u8(vget_high_u8(weighted))} << 8;
}
inline bool all_set(mask m) noexcept { return vminvq_u8(m) == 0xff; }
inline void store_values(std::int8_t* p, bytes a) noexcept { vst1q_s8(p, vreinterpretq_s8_u8(a)); }
inline void store_low_halves(bytes a, std::int32_t* p) noexcept {
    const uint16x8_t halves = vreinterpretq_u16_u8(a);
    vst1q_s32(p, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(halves))));
    vst1q_s32(p + 4, vreinterpretq_s32_u32(vmovl_high_u16(halves)));
}
// The low bytes weighted 1, 2, 4, ...: their sum is eight bits a register.
inline unsigned low_half_bits(mask m, mask n) noexcept {
    constexpr std::uint8_t weights[16] = {1, 0, 2, 0, 4, 0, 8, 0, 16, 0, 32, 0, 64, 0, 128, 0};
    const uint8x16_t w = vld1q_u8(weights);
    return unsigned{vaddvq_u8(vandq_u8(m, w))} | unsigned{vaddvq_u8(vandq_u8(n, w))} << 8;
}

#include "scan/kernels/generic/common.inc"
#include "scan/kernels/generic/steps.inc"

}  // namespace gridsim::neon

namespace gridsim {

// Sixteen bytes a test on arm64; the scalar kernel's four-cell tests after
// its own.
struct neon_kernel : sixteen_byte_kernel<neon::parts> {
    static constexpr std::string_view name = "neon";
    static constexpr std::string_view target{};  // none
};

}  // namespace gridsim
#else
namespace gridsim {
using neon_kernel = not_built_kernel;
}
#endif
