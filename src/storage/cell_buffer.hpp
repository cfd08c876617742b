// Growable storage for the first grid's cells. Unlike std::vector it leaves
// new cells uninitialised (each is written once, by the scanner's batch),
// grows in place or by moving pages (cell_memory: no second block alive
// while growing), and widens its cells in place: the peak is the cells in
// their widest form.
#pragma once

#include "storage/cell_memory.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    using value_type = T;

    cell_buffer() = default;
    cell_buffer(const cell_buffer&) = delete;
    cell_buffer& operator=(const cell_buffer&) = delete;
    cell_buffer(cell_buffer&& other) noexcept { swap(other); }
    cell_buffer& operator=(cell_buffer&& other) noexcept {
        cell_buffer(std::move(other)).swap(*this);
        return *this;
    }
    ~cell_buffer() { cell_memory::release(data_, capacity_ * sizeof(T)); }

    // Takes over `narrower`'s block, grown in place to hold at least
    // `capacity` cells of T, each with the value it had read as As (a type
    // of its size: bytes kept as unsigned read as signed). A block that
    // holds them already is not resized, so nothing is allocated. Throws
    // bad_alloc, leaving `narrower` as it was, when the block cannot grow.
    template <class As, class Narrow>
    static cell_buffer widened_from(cell_buffer<Narrow>&& narrower, std::uint64_t capacity) {
        static_assert(sizeof(As) == sizeof(Narrow) && sizeof(Narrow) < sizeof(T) && std::is_trivially_copyable_v<As>);
        const std::size_t count = narrower.size_;
        cell_buffer widened =
            take_block(std::move(narrower), count * sizeof(Narrow), std::max<std::uint64_t>(capacity, count), count);
        spread_backwards<As>(reinterpret_cast<unsigned char*>(widened.data_), widened.size_);
        return widened;
    }

    // Takes over the block of `other` (of any cell type), resized in place
    // or moved to hold at least `cells` cells of T, its first `kept` bytes
    // kept, as `size` cells whose bytes are the caller's to rewrite as T.
    // Empty when `other` has no block. Throws bad_alloc, leaving `other` as
    // it was.
    template <class U>
    static cell_buffer take_block(cell_buffer<U>&& other, std::size_t kept, std::uint64_t cells, std::size_t size) {
        cell_buffer taken;
        if (other.capacity_ == 0) return taken;
        taken.data_ = resized(other.data_, other.capacity_ * sizeof(U), kept, cells, taken.capacity_);
        taken.size_ = size;
        other.data_ = nullptr;
        other.size_ = other.capacity_ = 0;
        return taken;
    }

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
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

    // Capacity for at least `cells` cells, the cells kept. Throws bad_alloc.
    void reserve(std::uint64_t cells) {
        if (capacity_ < cells) data_ = resized(data_, capacity_ * sizeof(T), size_ * sizeof(T), cells, capacity_);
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
        T widened[cells];
        std::memcpy(narrow, bytes + first * sizeof(Narrow), sizeof narrow);
        std::copy(std::begin(narrow), std::end(narrow), std::begin(widened));
        std::memcpy(bytes + first * sizeof(T), widened, sizeof widened);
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
