// int32 cells on a cache line's boundary, as the comparison's batches are: SSE2
// compares then take them straight from memory (docs/design.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>

namespace gridsim {

inline constexpr std::size_t cell_alignment = 64;

struct aligned_delete {
    void operator()(std::int32_t* cells) const noexcept {
        ::operator delete[](cells, std::align_val_t{cell_alignment});
    }
};
using aligned_cells = std::unique_ptr<std::int32_t[], aligned_delete>;

// Exactly `count` cells, uninitialised, so that a sanitizer sees a write
// past them. Throws bad_alloc.
inline aligned_cells allocate_aligned_cells(std::size_t count) {
    return aligned_cells(
        static_cast<std::int32_t*>(::operator new[](count * sizeof(std::int32_t), std::align_val_t{cell_alignment})));
}

}  // namespace gridsim
