// Thirty-two bytes at a time with AVX2: the avx2 kernel, the generic steps
// over AVX2's primitives, all inside one target region. The default build
// does not assume AVX2: only code that has checked the processor
// (widest_kernel()) reaches this. avx2_kernel is not built where the
// compiler cannot target AVX2.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/kernels/sse2.hpp"
#include "scan/kernels/target_region.hpp"
#include "scan/short_numbers.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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
#define GRIDSIM_AVX2_TARGET "avx2"
GRIDSIM_BEGIN_TARGET(GRIDSIM_AVX2_TARGET)
namespace gridsim::avx2 {

using bytes = std::uint8_t __attribute__((vector_size(32)));
inline constexpr std::string_view kernel_name = "avx2";
inline constexpr std::string_view kernel_target = GRIDSIM_AVX2_TARGET;
using register_type = __m256i;
#include "scan/kernels/generic/vector_ops.inc"

// Across the two 128-bit lanes.
template <int k>
inline bytes shifted_up(bytes a) noexcept {
    return of(_mm256_alignr_epi8(reg(a), _mm256_permute2x128_si256(reg(a), reg(a), 0x08), 16 - k));
}
inline unsigned to_bits(bytes m) noexcept { return static_cast<unsigned>(_mm256_movemask_epi8(reg(m))); }
inline bool all_set(bytes m) noexcept { return _mm256_movemask_epi8(reg(m)) == -1; }
inline void store_low_halves(bytes a, std::int32_t* p) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_cvtepu16_epi32(_mm256_castsi256_si128(reg(a))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + 8), _mm256_cvtepu16_epi32(_mm256_extracti128_si256(reg(a), 1)));
}
// Packing works within each 128-bit lane: the 64-bit quarters are put back
// in reading order.
inline unsigned low_half_bits(bytes m, bytes n) noexcept {
    return to_bits(of(_mm256_permute4x64_epi64(_mm256_packus_epi16(reg(m), reg(n)), 0xd8)));
}

#include "scan/kernels/generic/steps.inc"

}  // namespace gridsim::avx2

namespace gridsim {

// Thirty-two bytes a test, where the processor has AVX2; the sse2 kernel's
// tests after its own.
struct avx2_kernel : sse2_kernel {
    static constexpr std::string_view name = avx2::kernel_name;
    static constexpr std::string_view target = avx2::kernel_target;
    static constexpr std::size_t widest_read = 32;
    using target_code = avx2::target_code;

    using single_digit_steps = steps<avx2::single_digits, sse2::single_digits, four_single_digits>;
    using bit_cell_steps = steps<avx2::bit_cells<4>, avx2::bit_cells<1>, sse2::bit_cells<1>, four_bit_cells>;
    static constexpr unsigned window_width = 32;
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept {
        avx2::classify_short_numbers(p, window);
    }
    // The window loop out of line, compiled for AVX2, and kept by the
    // kernels built on this one: inlined into the entry point it slowed
    // grids whose cells never get this far (docs/design.md).
    static constexpr bool windows_out_of_line = true;
    using window_kernel = avx2_kernel;
};

}  // namespace gridsim
GRIDSIM_END_TARGET
#else
namespace gridsim {
using avx2_kernel = not_built_kernel;
}
#endif
