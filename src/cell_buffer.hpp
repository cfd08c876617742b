// Growable storage for the first grid's cells. Unlike std::vector it leaves
// new cells uninitialised (each is written once, by the scanner's batch)
// and grows with realloc, which glibc turns into mremap for large blocks: no
// copy and no second block alive while growing, so the peak is the cells.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

namespace gridsim {

template <class T>
class cell_buffer {
    static_assert(std::is_trivially_copyable_v<T>);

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

    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] std::span<const T> cells() const noexcept { return {data_, size_}; }

    // Adds `count` cells, uninitialised, at the end and returns them for
    // writing. Capacity doubles, but never past `limit`, so a grid read to
    // its end holds no slack beyond its declared size. Throws bad_alloc.
    std::span<T> grow(std::size_t count, std::size_t limit) {
        if (capacity_ - size_ < count) {
            std::size_t wanted = std::max(size_ + count, std::min(std::max(capacity_ * 2, initial), limit));
            void* moved = std::realloc(data_, wanted * sizeof(T));
            if (moved == nullptr) throw std::bad_alloc();
            data_ = static_cast<T*>(moved);
            capacity_ = wanted;
        }
        size_ += count;
        return {data_ + size_ - count, count};
    }

private:
    static constexpr std::size_t initial = 4096;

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
