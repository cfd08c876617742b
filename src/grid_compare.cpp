#include "grid_compare.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace gridsim {
namespace {

// Appends scanned values until `cells` holds `total`, a read fails, or a
// value does not fit Cell. Returns the last read's status; `value` holds
// what it stored (0 when it stored nothing).
template <class Cell>
scan_status append_while_fits(int_scanner& in, std::vector<Cell>& cells, std::size_t total,
                              std::int32_t& value) {
    while (cells.size() < total) {
        value = 0;
        const scan_status status = in.scan(value).status;
        if (status != scan_status::ok || !std::in_range<Cell>(value)) return status;
        cells.push_back(static_cast<Cell>(value));
    }
    return scan_status::ok;
}

// The first grid in reading order. Cells past size() hold 0. It is kept at
// one byte per cell while every value fits in 8 bits (a 0/1 grid then costs
// a quarter of the memory, and comparing reads a quarter of the bytes), and
// widened to four bytes, once, when the first wider value arrives.
class first_grid {
public:
    // Reads up to `total` cells; returns the status of the read that stopped.
    scan_status read(int_scanner& in, std::size_t total) {
        std::int32_t value = 0;
        scan_status status = append_while_fits(in, narrow_, total, value);
        if (status == scan_status::ok && narrow_.size() < total) {
            push(value);
            status = append_while_fits(in, wide_, total, value);
        }
        // A failed read still stores into its cell; only a clamp is not 0.
        if (status == scan_status::out_of_range) push(value);
        return status;
    }

    [[nodiscard]] std::size_t size() const noexcept { return wide_mode_ ? wide_.size() : narrow_.size(); }

    // Calls f with the cells as a span of their stored type.
    template <class F>
    auto visit(F&& f) const {
        return wide_mode_ ? f(std::span(wide_)) : f(std::span(narrow_));
    }

    [[nodiscard]] std::int64_t count_zeros() const noexcept {
        return visit([](auto cells) { return std::count(cells.begin(), cells.end(), 0); });
    }

private:
    void push(std::int32_t value) {
        if (!wide_mode_ && !std::in_range<std::int8_t>(value)) {
            wide_.reserve(narrow_.size() * 2 + 1);
            wide_.assign(narrow_.begin(), narrow_.end());
            narrow_ = {};
            wide_mode_ = true;
        }
        if (wide_mode_) wide_.push_back(value);
        else narrow_.push_back(static_cast<std::int8_t>(value));
    }

    std::vector<std::int8_t> narrow_;
    std::vector<std::int32_t> wide_;
    bool wide_mode_ = false;
};

// Reads the second grid cell by cell against `a`, which is complete, and
// adds its equal cells to cnt. Returns the status of the read that stopped.
template <class Cell>
scan_status count_equal_cells(int_scanner& in, std::span<const Cell> a, std::int64_t& cnt) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::int32_t value = 0;
        const scan_status status = in.scan(value).status;
        if (status == scan_status::read_error) return status;
        cnt += a[i] == value;
        if (status != scan_status::ok) {
            cnt += std::count(a.begin() + static_cast<std::ptrdiff_t>(i) + 1, a.end(), Cell{0});
            return status;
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

    first_grid a;
    const scan_status first_status = a.read(in, total);
    if (first_status == scan_status::read_error) return read_failed(in);

    std::int64_t cnt = 0;
    if (first_status == scan_status::ok) {
        const scan_status second_status = a.visit([&](auto cells_of_a) { return count_equal_cells(in, cells_of_a, cnt); });
        if (second_status == scan_status::read_error) return read_failed(in);
    } else {
        // The second grid was never read: all 0, like the first grid's unfilled tail.
        cnt = a.count_zeros() + static_cast<std::int64_t>(total - a.size());
    }
    return {.kind = outcome_kind::compared, .cnt = cnt, .cells = cells};
}

}  // namespace gridsim
