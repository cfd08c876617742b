#include "grid_compare.hpp"

#include "cell_buffer.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

namespace gridsim {
namespace {

// Cells are scanned a batch at a time into a small int32 buffer that stays
// in L1: the scanning loop then stores only int32s (which cannot alias the
// scanner's position, so it stays in a register), and storing or comparing
// a batch is a separate loop the compiler vectorises.
constexpr std::size_t batch_size = 4096;
using batch = std::array<std::int32_t, batch_size>;

// What a failed scan left in its cell: a clamp, or else 0.
std::int32_t failed_value(scan_status status, std::int32_t stored) {
    return status == scan_status::out_of_range ? stored : 0;
}

// A 32-bit count, which a batch cannot overflow, vectorises without
// widening every lane to 64 bits.
template <class Cell>
std::int64_t count_equal(std::span<const Cell> a, std::span<const std::int32_t> b) {
    std::uint32_t equal = 0;
    for (std::size_t i = 0; i < b.size(); ++i) equal += a[i] == b[i] ? 1U : 0U;
    return equal;
}

// The first grid in reading order; cells past size() hold 0. It is kept at
// one byte per cell while every value fits in 8 bits (a 0/1 grid then costs
// a quarter of the memory, and comparing reads a quarter of the bytes), and
// widened to four bytes, once, when the first wider value arrives. Memory
// grows with the cells appended, never with the declared size.
class first_grid {
public:
    explicit first_grid(std::size_t total) : total_(total) {}

    void append(std::span<const std::int32_t> values) {
        if (!wide_mode_) {
            // v fits int8 iff v + 128 fits 0..255 as unsigned, so or-ing
            // those tells for the whole batch in a loop with no early exit,
            // which the compiler vectorises (SSE2 has no 32-bit min or max).
            std::uint32_t offsets = 0;
            for (const std::int32_t v : values) offsets |= static_cast<std::uint32_t>(v) + 128U;
            if (offsets <= 255U) return append_to(narrow_, values);
            widen();
        }
        append_to(wide_, values);
    }

    [[nodiscard]] std::size_t size() const noexcept { return wide_mode_ ? wide_.size() : narrow_.size(); }

    // Calls f with the cells as a span of their stored type.
    template <class F>
    auto visit(F&& f) const {
        return wide_mode_ ? f(wide_.cells()) : f(narrow_.cells());
    }

private:
    template <class Cell>
    void append_to(cell_buffer<Cell>& cells, std::span<const std::int32_t> values) {
        const std::span<Cell> room = cells.grow(values.size(), total_);
        std::transform(values.begin(), values.end(), room.begin(), [](std::int32_t v) { return static_cast<Cell>(v); });
    }

    void widen() {
        const std::span<const std::int8_t> narrow = narrow_.cells();
        const std::span<std::int32_t> room = wide_.grow(narrow.size(), total_);
        std::copy(narrow.begin(), narrow.end(), room.begin());
        narrow_ = {};
        wide_mode_ = true;
    }

    std::size_t total_;
    cell_buffer<std::int8_t> narrow_;
    cell_buffer<std::int32_t> wide_;
    bool wide_mode_ = false;
};

// Reads up to `total` cells into `a`; returns the status of the scan that
// stopped. A failed scan's clamp is stored too; its 0 need not be.
scan_status read_first_grid(int_scanner& in, std::size_t total, first_grid& a) {
    batch values;
    while (a.size() < total) {
        const std::size_t wanted = std::min(batch_size, total - a.size());
        const scan_many_result read = in.scan_into({values.data(), wanted});
        a.append({values.data(), read.count});
        if (!read) {
            if (read.status == scan_status::out_of_range) a.append({&values[read.count], 1});
            return read.status;
        }
    }
    return scan_status::ok;
}

// Reads the second grid against `a`, which is complete, and adds its equal
// cells to cnt. Once a scan fails, the rest of the second grid is 0.
template <class Cell>
scan_status count_second_grid(int_scanner& in, std::span<const Cell> a, std::int64_t& cnt) {
    batch values;
    for (std::size_t done = 0; done < a.size();) {
        const std::size_t wanted = std::min(batch_size, a.size() - done);
        const scan_many_result read = in.scan_into({values.data(), wanted});
        cnt += count_equal(a.subspan(done), std::span<const std::int32_t>(values.data(), read.count));
        done += read.count;
        if (!read) {
            if (read.status == scan_status::read_error) return read.status;
            cnt += a[done] == failed_value(read.status, values[read.count]);
            cnt += std::count(a.begin() + static_cast<std::ptrdiff_t>(done) + 1, a.end(), Cell{0});
            return read.status;
        }
    }
    return scan_status::ok;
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
    return comparison_outcome{.kind = outcome_kind::refused, .refusal = {size, fault, value}};
}

}  // namespace

comparison_outcome compare_grids(int_scanner& in) {
    std::int32_t n = 0;
    std::int32_t m = 0;
    if (auto refused = read_size(in, grid_size::rows, n)) return *refused;
    if (auto refused = read_size(in, grid_size::columns, m)) return *refused;
    const std::int64_t cells = std::int64_t{n} * m;
    const auto total = static_cast<std::size_t>(cells);

    first_grid a(total);
    const scan_status first_status = read_first_grid(in, total, a);
    if (first_status == scan_status::read_error) return read_failed(in);

    std::int64_t cnt = 0;
    if (first_status == scan_status::ok) {
        const scan_status second_status =
            a.visit([&](auto cells_of_a) { return count_second_grid(in, cells_of_a, cnt); });
        if (second_status == scan_status::read_error) return read_failed(in);
    } else {
        // The second grid was never read: all 0, like the first grid's unfilled tail.
        cnt = a.visit([](auto cells_of_a) { return std::count(cells_of_a.begin(), cells_of_a.end(), 0); }) +
              static_cast<std::int64_t>(total - a.size());
    }
    return {.kind = outcome_kind::compared, .cnt = cnt, .cells = cells};
}

}  // namespace gridsim
