// The agreement as text: equal * 100 / cells in IEEE double, in that order,
// written in fixed point with exactly two decimals, rounded to nearest from
// the double's exact binary value, ties to the even digit (1 of 32 -> "3.12",
// 3 of 32 -> "9.38"). No sign, no padding, nothing after the last digit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridsim {

struct percentage_text {
    char chars[8];  // at most "100.00"
    std::size_t size;
    [[nodiscard]] std::string_view view() const noexcept { return {chars, size}; }
};

// Requires 0 <= equal <= cells and cells >= 1.
percentage_text format_percentage(std::int64_t equal, std::int64_t cells) noexcept;

}  // namespace gridsim
