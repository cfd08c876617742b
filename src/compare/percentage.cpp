#include "compare/percentage.hpp"

#include <cassert>
#include <charconv>

namespace gridsim {

percentage_text format_percentage(std::int64_t equal, std::int64_t cells) noexcept {
    assert(cells >= 1 && equal >= 0 && equal <= cells);
    // Multiply first, then divide: the order decides the last bit, and with
    // it some ties.
    const double value = static_cast<double>(equal) * 100.0 / static_cast<double>(cells);
    percentage_text text{};
    // to_chars with a precision is printf's "%.2f" in the C locale: exact
    // decimal expansion, so halves of the binary value go to even.
    const auto result = std::to_chars(text.chars, text.chars + sizeof text.chars, value, std::chars_format::fixed, 2);
    assert(result.ec == std::errc{});
    text.size = static_cast<std::size_t>(result.ptr - text.chars);
    return text;
}

}  // namespace gridsim
