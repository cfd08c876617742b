#include "compare/grid_compare.hpp"

#include "compare/bits_first.hpp"
#include "compare/first_grid_views.hpp"
#include "compare/striped_grids.hpp"
#include "storage/aligned_cells.hpp"
#include "storage/first_grid_store.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

namespace gridsim {
namespace {

// What a failed scan left in its cell: the clamp, or else 0. Only an
// out_of_range scan stored anything worth reading.
std::int32_t failed_value(const scan_many_result& read, std::span<const std::int32_t> values) {
    return read.status == scan_status::out_of_range ? values[read.count] : 0;
}

// Where cells go between the scanner and the grids: a batch of int32s, and
// as many cells as bits, for runs of 0/1 cells scanned straight to bits
// while the first grid holds bits.
struct batch_buffers {
    std::span<std::int32_t> cells;
    std::span<std::uint64_t> bits;

    // The next batch's length: no more than `left`.
    [[nodiscard]] std::size_t length(std::uint64_t left) const noexcept {
        return static_cast<std::size_t>(std::min<std::uint64_t>(cells.size(), left));
    }
};

// The first grid's cells appended to the store, as bits while it keeps
// them as bits.
struct appended_to {
    first_grid_store& a;
    [[nodiscard]] bool keeps_bits() const noexcept { return a.form() == cell_form::bits; }
    void take_bits(std::span<const std::uint64_t> words, std::size_t count) { a.append_bits(words, count); }
    void take_cells(std::span<const std::int32_t> cells) { a.append(cells); }
};

// Reads up to `total` cells into `a`; returns the status of the scan that
// stopped. A failed scan's clamp is stored too; its 0 need not be.
scan_status read_first_grid(int_scanner& in, std::uint64_t total, first_grid_store& a, batch_buffers batch) {
    appended_to sink{a};
    while (a.size() < total) {
        const bits_first_read read = read_bits_first(in, batch.length(total - a.size()), batch.bits, batch.cells, sink);
        if (!read) {
            if (read.int32s.status == scan_status::out_of_range) a.append(batch.cells.subspan(read.int32s.count, 1));
            return read.int32s.status;
        }
    }
    return scan_status::ok;
}

// The second grid's cells from `done` on compared with `a`, a view of the
// complete first grid, as bits where it is bits.
template <class View>
struct compared_with {
    const View& a;
    std::size_t done;
    std::uint64_t& cnt;
    [[nodiscard]] static constexpr bool keeps_bits() noexcept { return std::is_same_v<View, bit_view>; }
    void take_bits(std::span<const std::uint64_t> words, std::size_t count) noexcept {
        cnt += a.equal_bits(done, words, count);
        done += count;
    }
    void take_cells(std::span<const std::int32_t> cells) noexcept {
        cnt += a.equal_in(done, cells);
        done += cells.size();
    }
};

// Reads the second grid from its cell `done` on against `a`, a view of the
// complete first grid, and adds its equal cells to cnt. Once a scan fails,
// the rest of the second grid is 0.
template <class View>
scan_status count_second_grid(int_scanner& in, const View& a, batch_buffers batch, std::size_t done,
                              std::uint64_t& cnt) {
    compared_with<View> sink{a, done, cnt};
    while (sink.done < a.size()) {
        const bits_first_read read =
            read_bits_first(in, batch.length(a.size() - sink.done), batch.bits, batch.cells, sink);
        if (!read) {
            if (read.int32s.status == scan_status::read_error) return read.int32s.status;
            cnt += a.value(sink.done) == failed_value(read.int32s, batch.cells) ? 1U : 0U;
            cnt += a.zeros_from(sink.done + 1);
            return read.int32s.status;
        }
    }
    return scan_status::ok;
}

// The striped path, where `file` is worth it from where `in` stands: one
// scanner reads the first grid's first cells (the store then holds the form
// the stripes start from), then the stripes read what they can. nullopt
// where nothing was read in stripes, `first_status` the status of the
// first cells' reading.
std::optional<striped_reading> read_head_and_stripes(const striped_file& file, int_scanner& in, std::uint64_t total,
                                                     first_grid_store& a, batch_buffers batch,
                                                     scan_status& first_status) {
    if (!file.worth_striping(file.offset + in.consumed())) return std::nullopt;
    first_status = read_first_grid(in, std::min(total, file.cells_before_striping), a, batch);
    if (first_status != scan_status::ok) return std::nullopt;
    return read_in_stripes(file, in, total, a);
}

comparison_outcome read_failed(const int_scanner& in) {
    return {.kind = outcome_kind::read_failed, .error = in.error()};
}

std::optional<comparison_outcome> read_size(int_scanner& in, grid_size size, std::int32_t& value) {
    size_fault fault{};
    switch (in.scan(value).status) {
    case scan_status::ok:
        if (value >= 1) return std::nullopt;
        fault = size_fault::below_one;
        break;
    case scan_status::out_of_range: fault = size_fault::out_of_range; break;
    case scan_status::no_digits: fault = size_fault::not_a_number; break;
    case scan_status::end_of_input: fault = size_fault::missing; break;
    case scan_status::read_error: return read_failed(in);
    }
    return comparison_outcome{
        .kind = outcome_kind::refused, .refusal = {size, fault, value}, .consumed = in.consumed()};
}

}  // namespace

comparison_outcome compare_grids(int_scanner& in, std::size_t batch_size, const striped_file* file) {
    assert(batch_size >= 1);
    std::int32_t n = 0;
    std::int32_t m = 0;
    // A stream reads the columns after rows below 1 too (only a failed read
    // stops it), so a refused size leaves the offset past both sizes; the
    // refusal is still the rows', unless reading failed.
    std::optional<comparison_outcome> refused = read_size(in, grid_size::rows, n);
    if (!refused || refused->refusal.fault == size_fault::below_one) {
        std::optional<comparison_outcome> columns = read_size(in, grid_size::columns, m);
        if (!refused || (columns && columns->kind == outcome_kind::read_failed))
            refused = columns;
        else
            refused->consumed = in.consumed();
    }
    if (refused) return *refused;
    // 64-bit whatever size_t is: up to (2^31 - 1)^2 cells are counted, even
    // where far fewer could be stored.
    const std::uint64_t total = std::uint64_t{static_cast<std::uint32_t>(n)} * static_cast<std::uint32_t>(m);

    const aligned_cells cell_storage = allocate_aligned_cells(batch_size);
    const std::size_t words = (batch_size + 63) / 64;
    const auto bit_storage = std::make_unique<std::uint64_t[]>(words);
    const batch_buffers batch{{cell_storage.get(), batch_size}, {bit_storage.get(), words}};
    first_grid_store a(total);
    scan_status first_status = scan_status::ok;
    const std::optional<striped_reading> striped =
        file == nullptr ? std::nullopt : read_head_and_stripes(*file, in, total, a, batch, first_status);
    std::uint64_t cnt = striped ? striped->equal : 0;
    const std::uint64_t from_workers = striped ? striped->cells_from_workers : 0;
    if (striped && !striped->rest)
        return {.kind = outcome_kind::compared,
                .cnt = static_cast<std::int64_t>(cnt),
                .cells = static_cast<std::int64_t>(total),
                .consumed = striped->consumed,
                .cells_from_workers = from_workers,
                .first_grid_bits_a_cell = a.bits_a_cell()};
    // One scanner reads on: the caller's, or the one after the stripes,
    // which started at `reader_start` from where the caller's did.
    int_scanner* const reader = striped ? &striped->rest->scanner : &in;
    const std::uint64_t reader_start = striped ? striped->consumed : 0;
    const auto second_cells_read = static_cast<std::size_t>(striped ? striped->second_cells_read : 0);

    if (first_status == scan_status::ok) first_status = read_first_grid(*reader, total, a, batch);
    if (first_status == scan_status::read_error) return read_failed(*reader);
    if (first_status == scan_status::ok) {
        const scan_status second_status = visit_first_grid(a, [&](const auto& cells_of_a) {
            return count_second_grid(*reader, cells_of_a, batch, second_cells_read, cnt);
        });
        if (second_status == scan_status::read_error) return read_failed(*reader);
    } else {
        // The second grid was never read: all 0, like the first grid's unfilled tail.
        cnt = visit_first_grid(a, [](const auto& cells_of_a) { return cells_of_a.zeros_from(0); }) + (total - a.size());
    }
    return {.kind = outcome_kind::compared,
            .cnt = static_cast<std::int64_t>(cnt),
            .cells = static_cast<std::int64_t>(total),
            .consumed = reader_start + reader->consumed(),
            .cells_from_workers = from_workers,
            .first_grid_bits_a_cell = a.bits_a_cell()};
}

}  // namespace gridsim
