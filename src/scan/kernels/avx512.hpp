// Sixty-four bytes at a time with AVX-512 (F, BW, VL, VBMI, VBMI2) and BMI2,
// for the avx512 kernel: runs of numbers of up to ten digits, eight a step,
// inside one target region. As with avx2.hpp, only code that has checked
// the processor (widest_kernel()) reaches this.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/kernels/avx2.hpp"
#include "scan/kernels/target_region.hpp"
#include "scan/window_masks.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string_view>

#if GRIDSIM_HAS_AVX2
#define GRIDSIM_AVX512_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
GRIDSIM_BEGIN_TARGET(GRIDSIM_AVX512_TARGET)
namespace gridsim::avx512 {

// A broadcast constant, kept. GCC 12 rebuilds a broadcast from an immediate
// at each use inside a loop, two instructions; behind an empty asm it is a
// value like any other, worked out once and kept in a register.
inline __m512i kept(__m512i constant) noexcept {
    asm("" : "+v"(constant));
    return constant;
}

// The byte tests' primitives (generic/common.inc): a test's result is a bit
// mask, bit i for byte i.
using bytes = __m512i;
using mask = std::uint64_t;
inline bytes splat(char c) noexcept { return kept(_mm512_set1_epi8(c)); }
inline bytes sub(bytes a, bytes b) noexcept { return _mm512_sub_epi8(a, b); }
inline mask equal(bytes a, bytes b) noexcept { return _mm512_cmpeq_epi8_mask(a, b); }
inline mask at_most(bytes a, bytes b) noexcept { return _mm512_cmple_epu8_mask(a, b); }
inline mask either(mask m, mask n) noexcept { return m | n; }

#include "scan/kernels/generic/common.inc"

namespace detail {

// Bit i set where byte i of the window is of each class.
struct window_classes {
    std::uint64_t digits;
    std::uint64_t spaces;  // the six whitespace bytes
    std::uint64_t minus;
    std::uint64_t signs;  // '-' and '+'
};

// 64 bytes from q, which must start at most 64 bytes past the block's
// sentinel: the padding covers 128 bytes from the sentinel on, so the load
// stays inside it (block_reader.hpp).
inline __m512i load64(const char* q, [[maybe_unused]] const char* sentinel) noexcept {
    assert(q <= sentinel + 64);
    return _mm512_loadu_si512(q);
}

inline window_classes classify(__m512i window) noexcept {
    const std::uint64_t minus = equal(window, splat('-'));
    return {
        .digits = digit_bytes(window),
        .spaces = space_bytes(window),
        .minus = minus,
        .signs = minus | equal(window, splat('+')),
    };
}

// 16-byte lane k of the result is byte `first + 2k` of `places`, sixteen
// times.
inline __m512i spread_four(__m512i places, char first) noexcept {
    const __m512i lane_numbers =
        _mm512_set_epi32(0x06060606, 0x06060606, 0x06060606, 0x06060606, 0x04040404, 0x04040404, 0x04040404, 0x04040404,
                         0x02020202, 0x02020202, 0x02020202, 0x02020202, 0, 0, 0, 0);
    // Zero-masked with every byte kept, as in magnitudes().
    constexpr __mmask64 every_byte = ~__mmask64{0};
    return _mm512_maskz_permutexvar_epi8(every_byte, _mm512_add_epi8(lane_numbers, splat(first)), places);
}

// Four numbers, one a lane: digit values right-aligned in each 16-byte lane
// under `ends` and `starts` (the bytes of each first and last digit,
// spread), zeros before them. More than sixteen digits give garbage.
inline __m512i right_aligned(__m512i digit_values, __m512i ends, __m512i starts) noexcept {
    // Byte j of a lane takes byte end - 15 + j: the last digit lands in byte
    // 15. Bytes before the number's start are zeroed; the index, from -15 to
    // 63, is compared signed, and where it is negative vpermb reads it
    // modulo 64, which the mask makes harmless.
    const __m512i j = _mm512_set4_epi32(0x0f0e0d0c, 0x0b0a0908, 0x07060504, 0x03020100);
    const __m512i index = _mm512_add_epi8(ends, _mm512_sub_epi8(j, splat(15)));
    return _mm512_maskz_permutexvar_epi8(_mm512_cmpge_epi8_mask(index, starts), index, digit_values);
}

// The magnitudes of eight numbers, number m in 64-bit element m, from the
// right-aligned digits of the even numbers (`even`) and the odd ones: pairs
// of digits, then fours, then eights, the top eight digits in the low half
// of an element and the bottom eight in the high half.
inline __m512i magnitudes(__m512i even, __m512i odd) noexcept {
    const __m512i tens_and_ones = _mm512_set1_epi16(0x010a);
    const __m512i hundreds_and_ones = _mm512_set1_epi32(0x00010064);
    const __m512i fours =
        _mm512_packus_epi32(_mm512_madd_epi16(_mm512_maddubs_epi16(even, tens_and_ones), hundreds_and_ones),
                            _mm512_madd_epi16(_mm512_maddubs_epi16(odd, tens_and_ones), hundreds_and_ones));
    const __m512i eights = _mm512_madd_epi16(fours, _mm512_set1_epi32(0x00012710));
    // The zero-masked forms with every lane kept, the same instructions:
    // GCC 12's plain ones merge into _mm512_undefined_epi32(), which its
    // -Wuninitialized reports at -O2.
    constexpr __mmask8 every_lane = 0xff;
    return _mm512_add_epi64(_mm512_maskz_mul_epu32(every_lane, eights, _mm512_set1_epi64(100'000'000)),
                            _mm512_maskz_srli_epi64(every_lane, eights, 32));
}

// Digits with whitespace after them: the last digits of the window's
// numbers up to its first stray byte, and past it whatever they are.
inline std::uint64_t digits_before_spaces(const window_classes& classes) noexcept {
    return classes.digits & (classes.spaces >> 1);
}

// The highest bit set in `bits` (not 0): 63 ^ its leading zeros, which GCC
// makes one bit scan, as it does not 63 minus them.
inline unsigned last_bit(std::uint64_t bits) noexcept { return static_cast<unsigned>(std::countl_zero(bits)) ^ 63U; }

// Bits 0 to `last` set, `last` below 64.
inline std::uint64_t through(unsigned last) noexcept { return (std::uint64_t{2} << last) - 1; }

// The classes of the window `shift` (1 to 63) bytes into the 128 whose
// first and next 64 are classified in `first` and `next`.
inline window_classes classes_from(const window_classes& first, const window_classes& next, unsigned shift) noexcept {
    const auto funnel = [shift](std::uint64_t low, std::uint64_t high) { return low >> shift | high << (64 - shift); };
    return {.digits = funnel(first.digits, next.digits),
            .spaces = funnel(first.spaces, next.spaces),
            .minus = funnel(first.minus, next.minus),
            .signs = funnel(first.signs, next.signs)};
}

// The offset after the last digit of number `good` - 1, the first `good`
// of `ends` (good at least 1).
inline unsigned after_number(std::uint64_t ends, unsigned good) noexcept {
    return last_bit(_pdep_u64((std::uint64_t{1} << good) - 1, ends)) + 1;
}

// The numbers of a window whose last digits are `ends` (one to eight, the
// last at `last`), each with its digits and an optional sign before it and
// nothing stray among them: their values into out, up to the first that is
// too long or too large for the lanes' arithmetic. Returns how many it
// stored. `iota` holds i in byte i.
inline unsigned store_numbers(__m512i window, const window_classes& classes, std::uint64_t ends, unsigned last,
                              __m512i iota, std::int32_t* out) noexcept {
    const std::uint64_t starts = classes.digits & ~(classes.digits << 1) & through(last);
    const auto negative = static_cast<__mmask8>(_pext_u64(classes.minus << 1, starts));  // bit m: number m

    // Byte m: where number m starts and ends.
    const __m512i end_at = _mm512_maskz_compress_epi8(ends, iota);
    const __m512i start_at = _mm512_maskz_compress_epi8(starts, iota);
    const __m512i digit_values = _mm512_sub_epi8(window, splat('0'));
    const __m512i magnitudes =
        detail::magnitudes(right_aligned(digit_values, spread_four(end_at, 0), spread_four(start_at, 0)),
                           right_aligned(digit_values, spread_four(end_at, 1), spread_four(start_at, 1)));
    // A lane holds sixteen digits: up to there, a long number that is not
    // all leading zeros shows as too large; past there, only its length
    // does.
    const auto taken = static_cast<unsigned>(std::popcount(ends));
    const auto too_long =
        static_cast<unsigned>(_mm512_cmpgt_epu8_mask(_mm512_sub_epi8(end_at, start_at), splat(9)) & 0xff);
    const auto too_large =
        static_cast<unsigned>(_mm512_cmpgt_epu64_mask(magnitudes, kept(_mm512_set1_epi64(INT32_MAX))));
    const unsigned unfit = (too_long | too_large) & ((1U << taken) - 1);
    const unsigned good = unfit == 0 ? taken : static_cast<unsigned>(std::countr_zero(unfit));
    const __m512i values = _mm512_mask_sub_epi64(magnitudes, negative, _mm512_setzero_si512(), magnitudes);
    _mm512_mask_cvtepi64_storeu_epi32(out, static_cast<__mmask8>((1U << good) - 1), values);
    return good;
}

// Whether a window's numbers up to `last`, `ends` their last digits, are
// plain: eight at most, nothing stray among them.
inline bool plain_numbers(const window_classes& classes, std::uint64_t ends, unsigned last) noexcept {
    return std::popcount(ends) <= 8 &&
           (window_masks::stray_bytes(classes.digits, classes.spaces, classes.signs) & through(last)) == 0;
}

// store_numbers() at out[count], count and p moved past what it stored:
// past the window's last number when all were good (true), else past the
// last good one, if any (false).
inline bool take_numbers(__m512i window, const window_classes& classes, std::uint64_t ends, unsigned last, __m512i iota,
                         const char*& p, std::int32_t* out, std::size_t& count) noexcept {
    const unsigned good = store_numbers(window, classes, ends, last, iota, out + count);
    count += good;
    if (good == static_cast<unsigned>(std::popcount(ends))) {
        p += last + 1;
        return true;
    }
    if (good != 0) p += after_number(ends, good);
    return false;
}
}  // namespace detail

// Reads numbers of one to ten digits after an optional sign, each followed
// by whitespace, from p (the first byte of a cell, or the separator after
// one), into out[0..capacity), up to eight at a time from a 64-byte window that
// starts after the last number read. Stops before anything else: any other
// byte, a sign inside a number or without a digit after it, more than ten
// digits, a magnitude of 2^31 or more (INT32_MIN too, which is rare); the
// sentinel is stray, so no number ends past it. Returns the position after
// the last number read, its separator left. 128 bytes from every window
// start at or before `sentinel` are readable, and every load checks that
// it starts at most 64 bytes past it. Out of line, so that its constants
// stay in registers.
[[gnu::noinline]] inline path_result ten_digit_runs(const char* p, const char* sentinel, std::int32_t* out,
                                                    std::size_t capacity) noexcept {
    using detail::last_bit, detail::through;
    const __m512i iota =
        _mm512_set_epi64(0x3f3e3d3c3b3a3938, 0x3736353433323130, 0x2f2e2d2c2b2a2928, 0x2726252423222120,
                         0x1f1e1d1c1b1a1918, 0x1716151413121110, 0x0f0e0d0c0b0a0908, 0x0706050403020100);
    std::size_t count = 0;
    // Two windows a step while both hold plain numbers, no more than eight
    // each. One window a step is bound by the loop's chain (load, classes,
    // last end, next start) more than by its work, so here the step's end
    // comes from the 128 bytes at p, classified at once, and the second
    // window, loaded again where the first one's numbers end and its
    // classes shifted out of the 128 bytes', only feeds the work (docs/design.md).
    while (capacity - count >= 16) {
        assert(p <= sentinel);
        const __m512i first_bytes = detail::load64(p, sentinel);
        const __m512i next_bytes = detail::load64(p + 64, sentinel);
        const detail::window_classes first = detail::classify(first_bytes);
        const std::uint64_t first_ends = detail::digits_before_spaces(first);
        if (first_ends == 0) break;
        const unsigned first_last = last_bit(first_ends);
        if (!detail::plain_numbers(first, first_ends, first_last)) break;
        // The second window starts at the first's last separator, p[first_last
        // + 1], so its numbers end at first_last + 63 at most: the digit at
        // byte 63 before whitespace at 64, or one of the next 64 bytes'.
        const detail::window_classes next = detail::classify(next_bytes);
        const std::uint64_t next_ends = _bzhi_u64(detail::digits_before_spaces(next), first_last);
        const bool ends_at_63 = (first.digits >> 63 & next.spaces & 1) != 0;
        if (next_ends == 0 && !ends_at_63) break;
        const unsigned step_last = next_ends != 0 ? 64 + last_bit(next_ends) : 63;

        if (!detail::take_numbers(first_bytes, first, first_ends, first_last, iota, p, out, count)) return {p, count};
        const unsigned second_last = step_last - first_last - 1;
        assert(p <= sentinel);
        const __m512i second_bytes = detail::load64(p, sentinel);
        const detail::window_classes second = detail::classes_from(first, next, first_last + 1);
        const std::uint64_t second_ends = detail::digits_before_spaces(second) & through(second_last);
        // If not, the second window is the next step's first, or the loop's below.
        if (!detail::plain_numbers(second, second_ends, second_last)) continue;
        if (!detail::take_numbers(second_bytes, second, second_ends, second_last, iota, p, out, count))
            return {p, count};
    }
    // One window a step: up to the first stray byte, and as few numbers as
    // what is left of the capacity.
    constexpr std::uint64_t body = ~(std::uint64_t{1} << 63);
    while (count < capacity) {
        assert(p <= sentinel);
        const __m512i window = detail::load64(p, sentinel);
        const detail::window_classes classes = detail::classify(window);
        const std::uint64_t stray = window_masks::stray_bytes(classes.digits, classes.spaces, classes.signs);
        const std::uint64_t all_ends = window_masks::number_ends(classes.digits, classes.spaces, stray);
        const std::size_t batch = capacity - count < 8 ? capacity - count : 8;
        const std::uint64_t ends = _pdep_u64((std::uint64_t{1} << batch) - 1, all_ends);
        if (ends == 0) break;
        if (!detail::take_numbers(window, classes, ends, last_bit(ends), iota, p, out, count))
            break;  // the number too long or too large is left to the general path
        // On only while nothing stray comes before the last byte: a sign
        // there is stray only because its digits are past the window.
        if (static_cast<std::size_t>(std::popcount(ends)) < batch && (stray & body) != 0) break;
    }
    return {p, count};
}
}  // namespace gridsim::avx512

namespace gridsim {

// The avx2 kernel, and runs of long numbers sixty-four bytes a window where
// the processor has AVX-512 (the extensions of GRIDSIM_AVX512_TARGET).
struct avx512_kernel : avx2_kernel {
    static constexpr std::string_view name = "avx512";
    static constexpr std::string_view target = GRIDSIM_AVX512_TARGET;
    static constexpr std::size_t widest_read = 128;  // two windows
    using target_code = avx512::target_code;

    static path_result ten_digit_runs(const char* p, const char* sentinel, std::int32_t* out,
                                      std::size_t capacity) noexcept {
        return avx512::ten_digit_runs(p, sentinel, out, capacity);
    }
};

}  // namespace gridsim
GRIDSIM_END_TARGET
#else
namespace gridsim {
using avx512_kernel = not_built_kernel;
}
#endif
