// What the comparison asks of the first grid, in whichever form the store
// keeps it: a cell's value, the cells equal to a run of the second grid's
// (as int32s or as bits), the zeros from a cell on.
#pragma once

#include "compare/equal_count.hpp"
#include "storage/aligned_cells.hpp"
#include "storage/bit_cells.hpp"
#include "storage/first_grid_store.hpp"
#include "storage/packed_bits.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

namespace gridsim {

// Cells [first, first + count) of `view` equal to the `count` bits in
// `words`, 64 at a time as int32s: for the forms that are not bits.
template <class View>
std::uint64_t equal_to_bits_cell_by_cell(const View& view, std::size_t first, std::span<const std::uint64_t> words,
                                         std::size_t count) noexcept {
    std::uint64_t equal = 0;
    for (const word_run run : word_runs(count)) {
        std::int32_t cells[64];
        unpack_bits(words[run.first / 64], {cells, run.size});
        equal += view.equal_in(first + run.first, {cells, run.size});
    }
    return equal;
}

template <class Cell>
struct array_view {
    std::span<const Cell> cells;

    [[nodiscard]] std::size_t size() const noexcept { return cells.size(); }
    [[nodiscard]] std::int32_t value(std::size_t k) const noexcept { return cells[k]; }
    // Cells of `batch` equal to cells [first, first + batch.size()). A
    // batch on a cache line's boundary, as the comparison's are, is read
    // straight from memory by SSE2 compares (docs/design.md).
    [[nodiscard]] std::uint64_t equal_in(std::size_t first, std::span<const std::int32_t> batch) const noexcept {
        const std::int32_t* const b = batch.data();
        if (reinterpret_cast<std::uintptr_t>(b) % cell_alignment == 0)
            return count_equal(cells.data() + first, std::assume_aligned<cell_alignment>(b), batch.size());
        return count_equal(cells.data() + first, b, batch.size());
    }
    [[nodiscard]] std::uint64_t equal_bits(std::size_t first, std::span<const std::uint64_t> words,
                                           std::size_t count) const noexcept {
        return equal_to_bits_cell_by_cell(*this, first, words, count);
    }
    [[nodiscard]] std::uint64_t zeros_from(std::size_t first) const noexcept {
        return static_cast<std::uint64_t>(
            std::count(cells.begin() + static_cast<std::ptrdiff_t>(first), cells.end(), Cell{0}));
    }
};

struct bit_view {
    const bit_cells& cells;

    [[nodiscard]] std::size_t size() const noexcept { return cells.size(); }
    [[nodiscard]] std::int32_t value(std::size_t k) const noexcept { return cells.cell(k) ? 1 : 0; }
    // 64 cells to a word where they are 0 or 1; any other, cell by cell.
    [[nodiscard]] std::uint64_t equal_in(std::size_t first, std::span<const std::int32_t> batch) const noexcept {
        std::uint64_t equal = 0;
        for (const word_run run : word_runs(batch.size())) {
            const std::span<const std::int32_t> chunk = batch.subspan(run.first, run.size);
            const std::size_t at = first + run.first;
            std::uint64_t bits = 0;
            if (packed_bits(chunk, bits)) {
                const std::uint64_t in_chunk = run.size == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << run.size) - 1;
                equal += run.size - ones_in((bits ^ cells.bits_at(at)) & in_chunk);
            } else {
                for (std::size_t k = 0; k < run.size; ++k) equal += value(at + k) == chunk[k] ? 1U : 0U;
            }
        }
        return equal;
    }
    // Cells [first, first + count) equal to the `count` bits in `words`
    // (ignored past count): a word at a time, straight from the cells'
    // words where `first` starts one, as it does unless a read has stopped
    // short.
    [[nodiscard]] std::uint64_t equal_bits(std::size_t first, std::span<const std::uint64_t> words,
                                           std::size_t count) const noexcept {
        const std::size_t whole = count / 64;
        std::uint64_t differ = 0;
        if (first % 64 == 0) {
            const std::span<const std::uint64_t> theirs = cells.words().subspan(first / 64);
            for (std::size_t j = 0; j < whole; ++j) differ += ones_in(words[j] ^ theirs[j]);
        } else {
            for (std::size_t j = 0; j < whole; ++j) differ += ones_in(words[j] ^ cells.bits_at(first + 64 * j));
        }
        if (count % 64 != 0) {
            const std::uint64_t in_count = (std::uint64_t{1} << (count % 64)) - 1;
            differ += ones_in((words[whole] ^ cells.bits_at(first + 64 * whole)) & in_count);
        }
        return count - differ;
    }
    [[nodiscard]] std::uint64_t zeros_from(std::size_t first) const noexcept {
        return first >= size() ? 0 : size() - first - cells.ones_from(first);
    }
};

// Calls f with a view of the store's cells in the form they are kept.
template <class F>
auto visit_first_grid(const first_grid_store& store, F&& f) {
    return store.visit([&](const auto& cells) {
        if constexpr (std::is_same_v<std::decay_t<decltype(cells)>, bit_cells>)
            return f(bit_view{cells});
        else
            return f(array_view<typename std::decay_t<decltype(cells)>::value_type>{cells});
    });
}

}  // namespace gridsim
