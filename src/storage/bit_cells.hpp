// The first grid's cells while they are all 0 or 1, one bit each, on
// cell_buffer's words: they grow as its cells do, and widen in place to
// cells of a wider type when a cell that is neither comes.
#pragma once

#include "storage/cell_buffer.hpp"
#include "storage/cell_memory.hpp"
#include "storage/packed_bits.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>

namespace gridsim {

// Bits set in w: a call to libgcc's __popcountdi2 where the target has no
// popcount instruction, which the portable x86-64 build does not assume.
constexpr unsigned ones_in(std::uint64_t w) noexcept {
    w -= (w >> 1) & 0x5555555555555555ULL;
    w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
    w = (w + (w >> 4)) & 0x0f0f0f0f0f0f0f0fULL;
    return static_cast<unsigned>((w * 0x0101010101010101ULL) >> 56);
}
static_assert(ones_in(0) == 0 && ones_in(~std::uint64_t{0}) == 64 && ones_in(0x8000000000000001ULL) == 2);

// Cells that are all 0 or 1, one bit each: cell k is bit k % 64 of word
// k / 64. Bits past size() are 0.
class bit_cells {
public:
    [[nodiscard]] std::size_t size() const noexcept { return size_; }

    // Adds the cells `values` and returns true when each is 0 or 1;
    // otherwise adds none and returns false. Capacity grows as
    // cell_buffer's, never past `limit` cells. Throws bad_alloc.
    bool append(std::span<const std::int32_t> values, std::uint64_t limit) {
        const std::size_t words_before = add_words_for(values.size(), limit);
        std::uint64_t* const words = words_.writable_cells().data();
        for (const word_run run : word_runs(values.size())) {
            const std::span<const std::int32_t> chunk = values.subspan(run.first, run.size);
            std::uint64_t bits = 0;
            if (!packed_bits(chunk, bits)) {
                clear_from(size_, words_before);
                return false;
            }
            const std::size_t at = size_ + run.first;
            const unsigned shift = at % 64;
            words[at / 64] |= bits << shift;
            if (shift != 0 && shift + chunk.size() > 64) words[at / 64 + 1] |= bits >> (64 - shift);
        }
        size_ += values.size();
        return true;
    }

    // Adds the `count` cells held as bits in `words` (cell k is bit k % 64 of
    // words[k / 64]; bits past `count` are 0). Capacity grows as append's.
    void append_words(std::span<const std::uint64_t> words, std::size_t count, std::uint64_t limit) {
        add_words_for(count, limit);
        std::uint64_t* const to = words_.writable_cells().data() + size_ / 64;
        const unsigned shift = size_ % 64;
        for (std::size_t j = 0; j < (count + 63) / 64; ++j) {
            to[j] |= words[j] << shift;
            // The high bits go to the next word, if the cells reach it.
            if (shift != 0 && size_ + 64 * j + 64 - shift < size_ + count) to[j + 1] |= words[j] >> (64 - shift);
        }
        size_ += count;
    }

    // Capacity for at least `bytes` bytes of words, so that cells added and
    // widened within them allocate nothing. Throws bad_alloc.
    void reserve_bytes(std::uint64_t bytes) {
        words_.reserve((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    }

    // Adds `count` cells of 0, for set_cells_at() to set. Capacity grows as
    // append's. Throws bad_alloc.
    void add_zeros(std::size_t count, std::uint64_t limit) {
        add_words_for(count, limit);
        size_ += count;
    }

    // Sets cells [first, first + count), all 0 until now and below size(),
    // to the `count` bits in `words` (cell first + k is bit k % 64 of
    // words[k / 64]; bits past `count` are ignored). The words that hold cells
    // outside the range too are or-ed atomically, the others written whole:
    // several threads may set cells of ranges that do not overlap at once.
    void set_cells_at(std::size_t first, std::span<const std::uint64_t> words, std::size_t count) noexcept {
        if (count == 0) return;
        std::uint64_t* const to = words_.writable_cells().data();
        const std::size_t first_word = first / 64;
        const std::size_t last_word = (first + count - 1) / 64;
        const unsigned shift = first % 64;
        const std::size_t source_words = (count + 63) / 64;
        const auto source = [&](std::size_t j) {
            return j + 1 == source_words && count % 64 != 0 ? words[j] & ((std::uint64_t{1} << (count % 64)) - 1)
                                                            : words[j];
        };
        for (std::size_t t = first_word; t <= last_word; ++t) {
            // The range's bits that word t holds: from source word j, and
            // the high bits of the one before it.
            const std::size_t j = t - first_word;
            std::uint64_t bits = j < source_words ? source(j) << shift : 0;
            if (shift != 0 && j != 0) bits |= source(j - 1) >> (64 - shift);
            const bool shared = (t == first_word && shift != 0) || (t == last_word && (first + count) % 64 != 0);
            if (shared)
                std::atomic_ref<std::uint64_t>(to[t]).fetch_or(bits, std::memory_order_relaxed);
            else
                to[t] = bits;
        }
    }

    // Keeps the first `count` cells, and the capacity.
    void truncate(std::size_t count) noexcept {
        if (count >= size_) return;
        clear_from(count, (count + 63) / 64);
        size_ = count;
    }

    [[nodiscard]] bool cell(std::size_t k) const noexcept { return ((words_.cells()[k / 64] >> (k % 64)) & 1) != 0; }

    // The words that hold the cells, word k holding cells [64k, 64k + 64).
    [[nodiscard]] std::span<const std::uint64_t> words() const noexcept { return words_.cells(); }
    // The same for writing, as set_cells_at() does; for memory, not cells.
    [[nodiscard]] std::span<std::uint64_t> writable_words() noexcept { return words_.writable_cells(); }

    // Cells [first, first + 64) as bits, 0 past size(); first < size().
    [[nodiscard]] std::uint64_t bits_at(std::size_t first) const noexcept {
        const std::uint64_t* const words = words_.cells().data();
        const std::size_t word = first / 64;
        const unsigned shift = first % 64;
        std::uint64_t bits = words[word] >> shift;
        if (shift != 0 && word + 1 < words_.size()) bits |= words[word + 1] << (64 - shift);
        return bits;
    }

    // Cells equal to 1 among [first, size()).
    [[nodiscard]] std::uint64_t ones_from(std::size_t first) const noexcept {
        std::uint64_t ones = 0;
        for (std::size_t k = first; k < size_; k += 64) ones += ones_in(bits_at(k));
        return ones;
    }

    // The same cells as T, in this block grown in place (see
    // cell_buffer's widening). Throws bad_alloc, leaving *this as it was.
    template <class T>
    cell_buffer<T> widened(std::uint64_t limit) && {
        // Never smaller than the words, which are read after the block has
        // been resized: a few cells of int8 take fewer bytes than a word.
        const std::uint64_t word_bytes = std::uint64_t{words_.capacity()} * sizeof(std::uint64_t);
        const std::uint64_t capacity =
            std::max({std::uint64_t{size_}, std::min<std::uint64_t>(std::uint64_t{words_.capacity()} * 64, limit),
                      (word_bytes + sizeof(T) - 1) / sizeof(T)});
        cell_buffer<T> widened =
            cell_buffer<T>::take_block(std::move(words_), (size_ + 63) / 64 * sizeof(std::uint64_t), capacity, size_);
        size_ = 0;
        spread_bits_backwards(reinterpret_cast<unsigned char*>(widened.writable_cells().data()), widened.size(),
                              sizeof(T), [](unsigned char* to, bool bit) {
                                  const T cell = bit ? 1 : 0;
                                  std::memcpy(to, &cell, sizeof cell);
                              });
        return widened;
    }

private:
    // Words for `count` more cells past size(), the new ones 0, never past
    // `limit` cells' worth of capacity; returns how many words there were.
    std::size_t add_words_for(std::size_t count, std::uint64_t limit) {
        const std::size_t words_needed = (size_ + count + 63) / 64;
        const std::size_t words_before = words_.size();
        if (words_needed > words_before) {
            const std::span<std::uint64_t> fresh = words_.grow(words_needed - words_before, (limit + 63) / 64);
            // A room's words, megabytes of them, mostly never touched yet.
            cell_memory::zero(fresh.data(), fresh.size_bytes());
        }
        return words_before;
    }

    // Undoes a partial append: bits from cell `size` on are 0 again, and the
    // words past `words` are given back to the capacity.
    void clear_from(std::size_t size, std::size_t words) noexcept {
        if (size % 64 != 0) words_.writable_cells()[size / 64] &= (std::uint64_t{1} << (size % 64)) - 1;
        words_.truncate(words);
    }

    // Rewrites the `count` bit cells at the start of `bytes` as cells of
    // `width` bytes, from the last word to the first: word w's cells go to
    // bytes from 64 * w * width on, at or after the word itself, so each
    // word is read before anything is written over it.
    template <class Store>
    static void spread_bits_backwards(unsigned char* bytes, std::size_t count, std::size_t width,
                                      Store store) noexcept {
        for (std::size_t word = (count + 63) / 64; word-- > 0;) {
            std::uint64_t bits;
            std::memcpy(&bits, bytes + word * 8, sizeof bits);
            const std::size_t first = word * 64;
            for (std::size_t k = std::min<std::size_t>(count - first, 64); k-- > 0;)
                store(bytes + (first + k) * width, ((bits >> k) & 1) != 0);
        }
    }

    cell_buffer<std::uint64_t> words_;
    std::size_t size_ = 0;
};

}  // namespace gridsim
