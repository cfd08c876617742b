// Sixty-four bytes at a time with AVX-512 (F, BW, VBMI, VBMI2) and BMI2, for
// the avx512 kernel: runs of numbers of up to ten digits, eight to a step.
// As in avx2.hpp, the functions carry their target themselves and only code
// that has checked the processor (widest_kernel()) reaches them.
#pragma once

#include "avx2.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

#if GRIDSIM_HAS_AVX2
#define GRIDSIM_HAS_AVX512 1
#define GRIDSIM_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
#else
#define GRIDSIM_HAS_AVX512 0
#endif

namespace gridsim::avx512 {

inline constexpr bool has_avx512 = GRIDSIM_HAS_AVX512 != 0;

// What wide_numbers() read: `count` cells, and the position after the last
// one (its separator).
struct wide_run {
    const char* end;
    std::size_t count;
};

#if GRIDSIM_HAS_AVX512
namespace detail {
// Bit i set where byte i of the window is of each class.
struct window_classes {
    std::uint64_t digits;
    std::uint64_t spaces;  // the six whitespace bytes
    std::uint64_t minus;
    std::uint64_t signs;  // '-' and '+'
};

[[gnu::target(GRIDSIM_AVX512_TARGET)]] inline std::uint64_t at_most(__m512i x, char limit) noexcept {
    return _mm512_cmple_epu8_mask(x, _mm512_set1_epi8(limit));
}

[[gnu::target(GRIDSIM_AVX512_TARGET)]] inline window_classes classify(__m512i bytes) noexcept {
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('-'));
    return {
        .digits = at_most(_mm512_sub_epi8(bytes, _mm512_set1_epi8('0')), 9),
        .spaces = at_most(_mm512_sub_epi8(bytes, _mm512_set1_epi8('\t')), '\r' - '\t') |
                  _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(' ')),
        .minus = minus,
        .signs = minus | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('+')),
    };
}

// Bytes that a run of plain numbers cannot hold: any byte outside the four
// classes, a sign that does not start a cell or has no digit after it, and
// the eleventh digit of a number (more than ten go the general way, which
// knows leading zeros and clamps). Byte 0 starts a cell.
constexpr std::uint64_t odd_bytes(const window_classes& c) noexcept {
    const std::uint64_t starts = (c.spaces << 1) | 1;
    const std::uint64_t d = c.digits;
    const std::uint64_t two = d & (d << 1);
    const std::uint64_t eight = two & (two << 2) & (two << 4) & (two << 6);
    const std::uint64_t eleventh = eight & (two << 8) & (d << 10);
    return ~(d | c.spaces | c.signs) | (c.signs & ~starts) | (c.signs & ~(d >> 1)) | eleventh;
}

// 16-byte lane k of the result is byte `first + k` of `bytes`, sixteen times.
[[gnu::target(GRIDSIM_AVX512_TARGET)]] inline __m512i spread_four(__m512i bytes, char first) noexcept {
    const __m512i lane_numbers = _mm512_set_epi32(0x03030303, 0x03030303, 0x03030303, 0x03030303, 0x02020202,
                                                  0x02020202, 0x02020202, 0x02020202, 0x01010101, 0x01010101,
                                                  0x01010101, 0x01010101, 0, 0, 0, 0);
    return _mm512_permutexvar_epi8(_mm512_add_epi8(lane_numbers, _mm512_set1_epi8(first)), bytes);
}

// Four numbers, one a lane: digit values right-aligned in each 16-byte lane
// under `ends` (the byte of each last digit, spread) and `lengths` (digits,
// 1..10, spread), zeros before them.
[[gnu::target(GRIDSIM_AVX512_TARGET)]] inline __m512i right_aligned(__m512i digit_values, __m512i ends,
                                                                    __m512i lengths) noexcept {
    // Byte j of a lane takes byte end - 15 + j: the last digit lands in byte
    // 15. Bytes before the number (j < 16 - length) are zeroed; their index
    // may wrap, which the mask makes harmless.
    const __m512i j = _mm512_set4_epi32(0x0f0e0d0c, 0x0b0a0908, 0x07060504, 0x03020100);
    const __m512i index = _mm512_add_epi8(ends, _mm512_sub_epi8(j, _mm512_set1_epi8(15)));
    const __mmask64 digits = _mm512_cmpge_epu8_mask(_mm512_add_epi8(lengths, j), _mm512_set1_epi8(16));
    return _mm512_maskz_permutexvar_epi8(digits, index, digit_values);
}
}  // namespace detail

// Reads numbers of one to ten digits after an optional sign, each followed
// by whitespace, from p (the first byte of a cell, or the separator after
// one), into out[0..room), up to eight at a time from a 64-byte window.
// Stops before anything else: any other byte, a sign inside a number or
// without a digit after it, an eleventh digit, a value that clamps, a number
// the window cuts that is not followed by more windows' numbers (the
// sentinel is odd, so no number ends past it). 64 bytes from every window
// start before the sentinel are readable.
[[gnu::target(GRIDSIM_AVX512_TARGET)]] inline wide_run wide_numbers(const char* p, std::int32_t* out,
                                                                   std::size_t room) noexcept {
    constexpr std::uint64_t body = ~(std::uint64_t{1} << 63);
    std::size_t count = 0;
    const __m512i iota = _mm512_set_epi64(0x3f3e3d3c3b3a3938, 0x3736353433323130, 0x2f2e2d2c2b2a2928,
                                          0x2726252423222120, 0x1f1e1d1c1b1a1918, 0x1716151413121110,
                                          0x0f0e0d0c0b0a0908, 0x0706050403020100);
    while (count < room) {
        const __m512i bytes = _mm512_loadu_si512(p);
        const detail::window_classes classes = detail::classify(bytes);
        const std::uint64_t odd = detail::odd_bytes(classes);
        const std::uint64_t before_odd = (odd & (0 - odd)) - 1;
        const std::uint64_t all_ends = classes.digits & (classes.spaces >> 1) & before_odd;
        const std::size_t batch = room - count < 8 ? room - count : 8;
        const std::uint64_t ends = _pdep_u64((std::uint64_t{1} << batch) - 1, all_ends);
        if (ends == 0) break;
        const auto last = static_cast<unsigned>(63 - std::countl_zero(ends));
        const std::uint64_t region = (std::uint64_t{2} << last) - 1;
        const std::uint64_t starts = classes.digits & ~(classes.digits << 1) & region;
        const std::uint64_t negative = _pext_u64(classes.minus << 1, starts);  // bit k: number k

        // Byte k: where number k ends, and its digits.
        const __m512i end_at = _mm512_maskz_compress_epi8(ends, iota);
        const __m512i lengths =
            _mm512_add_epi8(_mm512_sub_epi8(end_at, _mm512_maskz_compress_epi8(starts, iota)), _mm512_set1_epi8(1));
        const __m512i digit_values = _mm512_sub_epi8(bytes, _mm512_set1_epi8('0'));
        const __m512i low = detail::right_aligned(digit_values, detail::spread_four(end_at, 0),
                                                  detail::spread_four(lengths, 0));
        const __m512i high = detail::right_aligned(digit_values, detail::spread_four(end_at, 4),
                                                   detail::spread_four(lengths, 4));
        // Pairs of digits, then fours, then eights: 64-bit element 2k holds
        // number k, element 2k + 1 number k + 4, as the top eight digits
        // (low half) and the bottom eight (high half).
        const __m512i pairs_low = _mm512_maddubs_epi16(low, _mm512_set1_epi16(0x010a));
        const __m512i pairs_high = _mm512_maddubs_epi16(high, _mm512_set1_epi16(0x010a));
        const __m512i fours = _mm512_packus_epi32(_mm512_madd_epi16(pairs_low, _mm512_set1_epi32(0x00010064)),
                                                  _mm512_madd_epi16(pairs_high, _mm512_set1_epi32(0x00010064)));
        const __m512i eights = _mm512_madd_epi16(fours, _mm512_set1_epi32(0x00012710));
        const __m512i magnitudes =
            _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100'000'000)), _mm512_srli_epi64(eights, 32));
        const auto negative_elements =
            static_cast<__mmask8>(_pdep_u64(negative & 0xf, 0x55) | _pdep_u64((negative >> 4) & 0xf, 0xaa));
        const __m512i limits =
            _mm512_mask_add_epi64(_mm512_set1_epi64(INT32_MAX), negative_elements, _mm512_set1_epi64(INT32_MAX),
                                  _mm512_set1_epi64(1));
        const __mmask8 clamps = _mm512_cmpgt_epu64_mask(magnitudes, limits);
        const __m512i values = _mm512_mask_sub_epi64(magnitudes, negative_elements, _mm512_setzero_si512(), magnitudes);
        // Elements in number order, narrowed to int32.
        const __m512i in_order = _mm512_permutexvar_epi64(_mm512_set_epi64(7, 5, 3, 1, 6, 4, 2, 0), values);
        const auto taken = static_cast<unsigned>(std::popcount(ends));
        const auto clamped =
            static_cast<unsigned>((_pext_u64(clamps, 0x55) | _pext_u64(clamps, 0xaa) << 4) & ((1U << taken) - 1));
        const unsigned good = clamped == 0 ? taken : static_cast<unsigned>(std::countr_zero(clamped));
        _mm256_mask_storeu_epi32(out + count, static_cast<__mmask8>((1U << good) - 1), _mm512_cvtepi64_epi32(in_order));
        count += good;
        if (good != taken) {  // number `good` clamps: the general path stores it
            if (good != 0) p += 63 - std::countl_zero(_pdep_u64((std::uint64_t{1} << good) - 1, ends)) + 1;
            break;
        }
        p += last + 1;
        // On only while nothing odd comes before the last byte: a sign there
        // is odd only because its digits are past the window.
        if (taken < batch && (odd & body) != 0) break;
    }
    return {p, count};
}
#else
inline wide_run wide_numbers(const char* p, std::int32_t*, std::size_t) noexcept { return {p, 0}; }
#endif

}  // namespace gridsim::avx512
