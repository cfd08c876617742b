// Sixteen bytes at a time with NEON (Advanced SIMD), which every arm64
// processor has: the neon kernel, the sse2 kernel's tests in NEON's terms.
// NEON has no movemask: a mask of whole bytes becomes bits by weighting
// each byte with its bit and adding across each half (to_bits). Without
// NEON, or with -DGRIDSIM_SIMD=OFF, GRIDSIM_HAS_NEON is 0 and the kernel is
// not in the table.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/kernels/sixteen_bytes.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/short_numbers.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

#if defined(__aarch64__) && defined(__ARM_NEON) && !defined(GRIDSIM_NO_SIMD)
#include <arm_neon.h>
#define GRIDSIM_HAS_NEON 1
#else
#define GRIDSIM_HAS_NEON 0
#endif

#if GRIDSIM_HAS_NEON
namespace gridsim::neon {

inline uint8x16_t load16(const char* p) noexcept { return vld1q_u8(reinterpret_cast<const std::uint8_t*>(p)); }

inline uint8x16_t digit_bytes(uint8x16_t bytes) noexcept {
    return vcleq_u8(vsubq_u8(bytes, vdupq_n_u8('0')), vdupq_n_u8(9));
}
inline uint8x16_t space_bytes(uint8x16_t bytes) noexcept {
    using gridsim::detail::whitespace_run_first, gridsim::detail::whitespace_run_last, gridsim::detail::whitespace_lone;
    return vorrq_u8(vcleq_u8(vsubq_u8(bytes, vdupq_n_u8(whitespace_run_first)),
                             vdupq_n_u8(whitespace_run_last - whitespace_run_first)),
                    vceqq_u8(bytes, vdupq_n_u8(whitespace_lone)));
}

// Bit i set where byte i of `mask` (0 or 0xff) is set.
inline unsigned to_bits(uint8x16_t mask) noexcept {
    constexpr std::uint8_t weights[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t weighted = vandq_u8(mask, vld1q_u8(weights));
    return unsigned{vaddv_u8(vget_low_u8(weighted))} | unsigned{vaddv_u8(vget_high_u8(weighted))} << 8;
}

// Whether every byte of `mask` is set.
inline bool all_set(uint8x16_t mask) noexcept { return vminvq_u8(mask) == 0xff; }

// The low byte of each 16-bit lane: where a cell of one character and its
// separator put the cell.
inline uint8x16_t even_bytes() noexcept { return vreinterpretq_u8_u16(vdupq_n_u16(0x00ff)); }

// Byte i - k at i, 0 in the first k bytes.
template <int k>
inline uint8x16_t shifted_up(uint8x16_t x) noexcept {
    return vextq_u8(vdupq_n_u8(0), x, 16 - k);
}

// When `bytes` are eight one-digit numbers, each followed by one whitespace
// byte, stores their values in out[0..8) and returns true; otherwise stores
// nothing.
inline bool eight_single_digits(uint8x16_t bytes, std::int32_t* out) noexcept {
    if (!all_set(vbslq_u8(even_bytes(), digit_bytes(bytes), space_bytes(bytes)))) return false;
    const uint16x8_t values = vreinterpretq_u16_u8(vandq_u8(even_bytes(), vsubq_u8(bytes, vdupq_n_u8('0'))));
    vst1q_s32(out, vreinterpretq_s32_u32(vmovl_u16(vget_low_u16(values))));
    vst1q_s32(out + 4, vreinterpretq_s32_u32(vmovl_high_u16(values)));
    return true;
}

// When `bytes` are eight cells of a 0/1 grid, each a '0' or '1' followed by
// one whitespace byte, sets bits 0..7 of `bits` to their values and returns
// true.
inline bool eight_bit_cells(uint8x16_t bytes, unsigned& bits) noexcept {
    const uint8x16_t binary = vceqq_u8(vorrq_u8(bytes, vdupq_n_u8(1)), vdupq_n_u8('1'));
    if (!all_set(vbslq_u8(even_bytes(), binary, space_bytes(bytes)))) return false;
    // The even bytes weighted 1, 2, 4, ...: their sum is the eight bits.
    constexpr std::uint8_t weights[16] = {1, 0, 2, 0, 4, 0, 8, 0, 16, 0, 32, 0, 64, 0, 128, 0};
    bits = vaddvq_u8(vandq_u8(vceqq_u8(bytes, vdupq_n_u8('1')), vld1q_u8(weights)));
    return true;
}

// The classes and values of the sixteen bytes at p (short_numbers): the
// steps of sse2::classify_short_numbers.
inline void classify_short_numbers(const char* p, short_numbers& out) noexcept {
    const uint8x16_t bytes = load16(p);
    const uint8x16_t digits = digit_bytes(bytes);
    const uint8x16_t minus = vceqq_u8(bytes, vdupq_n_u8('-'));
    const uint8x16_t signs = vorrq_u8(minus, vceqq_u8(bytes, vdupq_n_u8('+')));
    const uint8x16_t ones = vandq_u8(digits, vsubq_u8(bytes, vdupq_n_u8('0')));
    // Byte i - 1 at i: the tens where i is the second digit.
    const uint8x16_t magnitude = vmlaq_u8(ones, shifted_up<1>(ones), vdupq_n_u8(10));
    // A '-' just before, or two before with a digit between.
    const uint8x16_t negative = vorrq_u8(shifted_up<1>(minus), vandq_u8(shifted_up<2>(minus), shifted_up<1>(digits)));
    vst1q_s8(out.values, vreinterpretq_s8_u8(vsubq_u8(veorq_u8(magnitude, negative), negative)));
    out.digits = to_bits(digits);
    out.spaces = to_bits(space_bytes(bytes));
    out.signs = to_bits(signs);
}

// Bit i set where byte i is not an ASCII digit, for i in 0..16.
inline unsigned non_digits(uint8x16_t bytes) noexcept { return ~to_bits(digit_bytes(bytes)) & 0xffffU; }

}  // namespace gridsim::neon

namespace gridsim {

// Sixteen bytes a test on arm64.
struct neon_primitives {
    using bytes = uint8x16_t;
    static bytes load(const char* p) noexcept { return neon::load16(p); }
    static bool eight_single_digits(bytes b, std::int32_t* out) noexcept { return neon::eight_single_digits(b, out); }
    static bool eight_bit_cells(bytes b, unsigned& bits) noexcept { return neon::eight_bit_cells(b, bits); }
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept {
        neon::classify_short_numbers(p, window);
    }
    static unsigned non_digits(bytes b) noexcept { return neon::non_digits(b); }
};
using neon_kernel = sixteen_byte_kernel<neon_primitives>;

}  // namespace gridsim
#endif
