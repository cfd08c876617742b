// Growable storage for the first grid's cells. Unlike std::vector it leaves
// new cells uninitialised (each is written once, by the scanner's batch),
// grows in place or by moving pages (cell_memory: no second block alive
// while growing), and widens its cells in place: the peak is the cells in
// their widest form.
#pragma once

#include "storage/cell_memory.hpp"
#include "storage/packed_bits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace gridsim {

class bit_cells;

template <class T>
class cell_buffer {
    static_assert(std::is_trivially_copyable_v<T>);
    template <class>
    friend class cell_buffer;
    friend class bit_cells;

public:
    cell_buffer() = default;
    cell_buffer(const cell_buffer&) = delete;
    cell_buffer& operator=(const cell_buffer&) = delete;
    cell_buffer(cell_buffer&& other) noexcept { swap(other); }
    cell_buffer& operator=(cell_buffer&& other) noexcept {
        cell_buffer(std::move(other)).swap(*this);
        return *this;
    }
    ~cell_buffer() { cell_memory::release(data_, capacity_ * sizeof(T)); }

    // Takes over `narrower`'s block, grown in place to hold as many cells
    // of T, each with the value it had. Throws bad_alloc, leaving
    // `narrower` as it was, when the block cannot grow.
    template <class Narrow>
    explicit cell_buffer(cell_buffer<Narrow>&& narrower) {
        static_assert(sizeof(Narrow) < sizeof(T) && std::is_trivially_copyable_v<Narrow>);
        if (narrower.capacity_ == 0) return;
        data_ = resized(narrower.data_, narrower.capacity_ * sizeof(Narrow), narrower.size_ * sizeof(Narrow),
                        narrower.capacity_, capacity_);
        size_ = std::exchange(narrower.size_, 0);
        narrower.capacity_ = 0;
        narrower.data_ = nullptr;
        spread_backwards<Narrow>(reinterpret_cast<unsigned char*>(data_), size_);
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::span<const T> cells() const noexcept { return {data_, size_}; }

    // Adds `count` cells, uninitialised, at the end and returns them for
    // writing. Capacity doubles, but never past `limit` (or the 2 MiB unit
    // that holds it), so a grid read to its end holds no slack beyond its
    // declared size. Throws bad_alloc, also when the cells could not be
    // addressed.
    std::span<T> grow(std::size_t count, std::uint64_t limit) {
        if (capacity_ - size_ < count) {
            const std::uint64_t wanted = std::max<std::uint64_t>(
                std::uint64_t{size_} + count,
                std::min<std::uint64_t>(std::max<std::uint64_t>(capacity_ * 2ULL, initial), limit));
            data_ = resized(data_, capacity_ * sizeof(T), size_ * sizeof(T), wanted, capacity_);
        }
        size_ += count;
        return {data_ + size_ - count, count};
    }

    // Keeps the first `count` cells, and the capacity.
    void truncate(std::size_t count) noexcept { size_ = std::min(size_, count); }

    // The cells for writing; for cells another thread fills in after grow().
    [[nodiscard]] std::span<T> writable_cells() noexcept { return {data_, size_}; }

private:
    static constexpr std::size_t initial = 4096;

    // The block of `old_bytes` at `data`, its first `kept` bytes in use,
    // resized to hold at least `cells` cells, of which `capacity` is set to
    // the number it really holds. The
    // size is checked before it is asked for: one that does not fit the
    // address space is out of memory, not a wrapped request. On failure
    // `data` is untouched.
    static T* resized(void* data, std::size_t old_bytes, std::size_t kept, std::uint64_t cells, std::size_t& capacity) {
        constexpr std::uint64_t most = static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T) / 2;
        if (cells > most) throw std::bad_alloc();
        std::size_t bytes = static_cast<std::size_t>(cells) * sizeof(T);
        void* const moved = cell_memory::resize(data, old_bytes, kept, bytes);
        if (moved == nullptr) throw std::bad_alloc();
        capacity = bytes / sizeof(T);
        return static_cast<T*>(moved);
    }

    // Rewrites the `count` Narrow cells at the start of `bytes` as T cells,
    // from the last to the first: cell k's new place starts at or after its
    // old one, so each chunk is written only over cells already moved or
    // over its own, which it has read.
    template <class Narrow>
    static void spread_backwards(unsigned char* bytes, std::size_t count) noexcept {
        constexpr std::size_t chunk = 16;
        std::size_t k = count;
        for (; k >= chunk; k -= chunk) widen_cells<Narrow, chunk>(bytes, k - chunk);
        while (k != 0) widen_cells<Narrow, 1>(bytes, --k);
    }
    template <class Narrow, std::size_t cells>
    static void widen_cells(unsigned char* bytes, std::size_t first) noexcept {
        Narrow narrow[cells];
        T wide[cells];
        std::memcpy(narrow, bytes + first * sizeof(Narrow), sizeof narrow);
        std::copy(std::begin(narrow), std::end(narrow), std::begin(wide));
        std::memcpy(bytes + first * sizeof(T), wide, sizeof wide);
    }

    void swap(cell_buffer& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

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
        const std::size_t words_needed = (size_ + values.size() + 63) / 64;
        const std::size_t words_before = words_.size();
        if (words_needed > words_before) {
            const std::span<std::uint64_t> fresh = words_.grow(words_needed - words_before, (limit + 63) / 64);
            std::fill(fresh.begin(), fresh.end(), 0);
        }
        std::uint64_t* const words = words_.data_;
        for (std::size_t j = 0; j < values.size(); j += 64) {
            const std::span<const std::int32_t> chunk = values.subspan(j, std::min<std::size_t>(64, values.size() - j));
            std::uint64_t bits = 0;
            if (!packed_bits(chunk, bits)) {
                clear_from(size_, words_before);
                return false;
            }
            const std::size_t at = size_ + j;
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
        const std::size_t words_needed = (size_ + count + 63) / 64;
        const std::size_t words_before = words_.size();
        if (words_needed > words_before) {
            const std::span<std::uint64_t> fresh = words_.grow(words_needed - words_before, (limit + 63) / 64);
            std::fill(fresh.begin(), fresh.end(), 0);
        }
        std::uint64_t* const to = words_.data_ + size_ / 64;
        const unsigned shift = size_ % 64;
        for (std::size_t j = 0; j < (count + 63) / 64; ++j) {
            to[j] |= words[j] << shift;
            // The high bits go to the next word, if the cells reach it.
            if (shift != 0 && size_ + 64 * j + 64 - shift < size_ + count) to[j + 1] |= words[j] >> (64 - shift);
        }
        size_ += count;
    }

    [[nodiscard]] bool cell(std::size_t k) const noexcept { return ((words_.data_[k / 64] >> (k % 64)) & 1) != 0; }

    // The words that hold the cells, word k holding cells [64k, 64k + 64).
    [[nodiscard]] std::span<const std::uint64_t> words() const noexcept { return words_.cells(); }

    // Cells [first, first + 64) as bits, 0 past size(); first < size().
    [[nodiscard]] std::uint64_t bits_at(std::size_t first) const noexcept {
        const std::uint64_t* const words = words_.data_;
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
        cell_buffer<T> wide;
        if (words_.capacity_ == 0) return wide;
        // Never smaller than the words, which are read after the block has
        // been resized: a few cells of int8 take fewer bytes than a word.
        const std::uint64_t word_bytes = std::uint64_t{words_.capacity_} * sizeof(std::uint64_t);
        const std::uint64_t capacity =
            std::max({std::uint64_t{size_}, std::min<std::uint64_t>(std::uint64_t{words_.capacity_} * 64, limit),
                      (word_bytes + sizeof(T) - 1) / sizeof(T)});
        wide.data_ = cell_buffer<T>::resized(words_.data_, static_cast<std::size_t>(word_bytes),
                                             (size_ + 63) / 64 * sizeof(std::uint64_t), capacity, wide.capacity_);
        wide.size_ = std::exchange(size_, 0);
        words_.data_ = nullptr;
        words_.size_ = words_.capacity_ = 0;
        spread_bits_backwards(reinterpret_cast<unsigned char*>(wide.data_), wide.size_, sizeof(T),
                              [](unsigned char* to, bool bit) {
                                  const T cell = bit ? 1 : 0;
                                  std::memcpy(to, &cell, sizeof cell);
                              });
        return wide;
    }

private:
    // Undoes a partial append: bits from cell `size` on are 0 again, and the
    // words past `words` are given back to the capacity.
    void clear_from(std::size_t size, std::size_t words) noexcept {
        if (size % 64 != 0) words_.data_[size / 64] &= (std::uint64_t{1} << (size % 64)) - 1;
        words_.size_ = words;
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
