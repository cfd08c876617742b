// Up to 64 int32 cells that are 0 or 1 as one word of bits: how the first
// grid keeps a 0/1 batch, and how a batch of the second grid is compared
// with it a word at a time. SSE2 where the build has it (every x86-64), the
// same test a cell at a time elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#if defined(__SSE2__) && !defined(GRIDSIM_NO_SIMD)
#include <emmintrin.h>
#define GRIDSIM_PACKED_BITS_SSE2 1
#else
#define GRIDSIM_PACKED_BITS_SSE2 0
#endif

namespace gridsim {

#if GRIDSIM_PACKED_BITS_SSE2
// When the sixteen values at `values` are each 0 or 1, sets bit j of
// `bits` where values[j] is 1 and returns true. Saturating packs narrow them
// to bytes, and a value other than 0 or 1 never narrows to 0 or 1.
inline bool sixteen_bits(const std::int32_t* values, unsigned& bits) noexcept {
    const auto load = [values](std::ptrdiff_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + 4 * k));
    };
    const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(load(0), load(1)), _mm_packs_epi32(load(2), load(3)));
    const __m128i above_one = _mm_and_si128(bytes, _mm_set1_epi8(static_cast<char>(0xfe)));
    bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(above_one, _mm_setzero_si128())) == 0xffff;
}
#endif

// When the up to 64 `values` are each 0 or 1, sets bit j of `bits` where
// values[j] is 1 and returns true.
inline bool packed_bits(std::span<const std::int32_t> values, std::uint64_t& bits) noexcept {
    bits = 0;
    std::size_t j = 0;
#if GRIDSIM_PACKED_BITS_SSE2
    for (unsigned sixteen = 0; values.size() - j >= 16; j += 16) {
        if (!sixteen_bits(&values[j], sixteen)) return false;
        bits |= std::uint64_t{sixteen} << j;
    }
#endif
    std::uint32_t all = 0;
    for (; j < values.size(); ++j) {
        const auto v = static_cast<std::uint32_t>(values[j]);
        all |= v;
        bits |= std::uint64_t{v & 1} << j;
    }
    return all <= 1;
}

// The first `cells.size()` (at most 64) bits of `bits` as int32 cells of 0
// and 1: the inverse of packed_bits().
inline void unpack_bits(std::uint64_t bits, std::span<std::int32_t> cells) noexcept {
    for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = static_cast<std::int32_t>((bits >> k) & 1);
}

// The runs of `count` cells that one word of bits each holds, in order:
// cells [first, first + size), first = 0, 64, 128, ..., size 64 but for
// the last: `for (const word_run run : word_runs(count))`.
struct word_run {
    std::size_t first;
    std::size_t size;
};
class word_runs {
public:
    explicit constexpr word_runs(std::size_t count) noexcept : count_(count) {}
    struct iterator {
        std::size_t at;
        std::size_t count;
        constexpr word_run operator*() const noexcept { return {at, count - at < 64 ? count - at : 64}; }
        constexpr iterator& operator++() noexcept {
            at += 64;
            return *this;
        }
        // Past the end once past the last run's first cell.
        constexpr bool operator!=(const iterator& end) const noexcept { return at < end.at; }
    };
    [[nodiscard]] constexpr iterator begin() const noexcept { return {0, count_}; }
    [[nodiscard]] constexpr iterator end() const noexcept { return {count_, count_}; }

private:
    std::size_t count_;
};

// The `count` cells held as bits in `words` (cell k is bit k % 64 of
// words[k / 64]) as int32 cells of 0 and 1 at `cells`.
inline void unpack_words(std::span<const std::uint64_t> words, std::size_t count, std::int32_t* cells) noexcept {
    for (const word_run run : word_runs(count)) unpack_bits(words[run.first / 64], {cells + run.first, run.size});
}

}  // namespace gridsim
