// Growable storage for the first grid's cells. Unlike std::vector it leaves
// new cells uninitialised (each is written once, by the scanner's batch),
// grows with realloc, which glibc turns into mremap for large blocks (no
// copy and no second block alive while growing), and widens its cells in
// place: the peak is the cells in their widest form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace gridsim {

template <class T>
class cell_buffer {
    static_assert(std::is_trivially_copyable_v<T>);
    template <class>
    friend class cell_buffer;

public:
    cell_buffer() = default;
    cell_buffer(const cell_buffer&) = delete;
    cell_buffer& operator=(const cell_buffer&) = delete;
    cell_buffer(cell_buffer&& other) noexcept { swap(other); }
    cell_buffer& operator=(cell_buffer&& other) noexcept {
        cell_buffer(std::move(other)).swap(*this);
        return *this;
    }
    ~cell_buffer() { std::free(data_); }

    // Takes over `narrower`'s block, grown in place to hold as many cells
    // of T, each with the value it had. Throws bad_alloc, leaving
    // `narrower` as it was, when the block cannot grow.
    template <class Narrow>
    explicit cell_buffer(cell_buffer<Narrow>&& narrower) {
        static_assert(sizeof(Narrow) < sizeof(T) && std::is_trivially_copyable_v<Narrow>);
        if (narrower.capacity_ == 0) return;
        data_ = resized(narrower.data_, narrower.capacity_);
        size_ = std::exchange(narrower.size_, 0);
        capacity_ = std::exchange(narrower.capacity_, 0);
        narrower.data_ = nullptr;
        spread_backwards<Narrow>(reinterpret_cast<unsigned char*>(data_), size_);
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::span<const T> cells() const noexcept { return {data_, size_}; }

    // Adds `count` cells, uninitialised, at the end and returns them for
    // writing. Capacity doubles, but never past `limit`, so a grid read to
    // its end holds no slack beyond its declared size. Throws bad_alloc,
    // also when the cells could not be addressed.
    std::span<T> grow(std::size_t count, std::uint64_t limit) {
        if (capacity_ - size_ < count) {
            const std::uint64_t wanted = std::max<std::uint64_t>(
                std::uint64_t{size_} + count,
                std::min<std::uint64_t>(std::max<std::uint64_t>(capacity_ * 2ULL, initial), limit));
            data_ = resized(data_, wanted);
            capacity_ = static_cast<std::size_t>(wanted);
        }
        size_ += count;
        return {data_ + size_ - count, count};
    }

private:
    static constexpr std::size_t initial = 4096;

    // realloc() to `cells` cells, checked before it is asked for: a size
    // that does not fit the address space is out of memory, not a wrapped
    // request. On failure `data` is untouched.
    static T* resized(void* data, std::uint64_t cells) {
        constexpr std::uint64_t most = static_cast<std::uint64_t>(PTRDIFF_MAX) / sizeof(T);
        if (cells > most) throw std::bad_alloc();
        void* moved = std::realloc(data, static_cast<std::size_t>(cells) * sizeof(T));
        if (moved == nullptr) throw std::bad_alloc();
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

}  // namespace gridsim
