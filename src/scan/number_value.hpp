// A number's value from its digits, as `std::istream >> int` stores it:
// clamped to INT32_MIN or INT32_MAX when out of range. Shared by the paths
// that read a block and the reader that crosses blocks.
#pragma once

#include "scan/scan_result.hpp"
#include "scan/words.hpp"

#include <cstdint>

namespace gridsim::detail {

// Stores the value of `magnitude` digits after an optional minus, clamped.
// Any magnitude above 2^31 clamps, so callers may saturate at that.
constexpr scan_status store(std::uint64_t magnitude, bool negative, std::int32_t& value) noexcept {
    if (magnitude > 2147483647) [[unlikely]] {
        if (negative && magnitude == 2147483648) {
            value = INT32_MIN;
            return scan_status::ok;
        }
        value = negative ? INT32_MIN : INT32_MAX;
        return scan_status::out_of_range;
    }
    // Negated without a branch, (m ^ -1) + 1: random cells are signed half
    // the time, so a branch on the sign mispredicts.
    const std::uint32_t minus = negative ? 1 : 0;
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(magnitude) ^ (0 - minus)) + minus);
    return scan_status::ok;
}

inline constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The value of the 1 to 10 digits in [digits, last); eight bytes from
// `digits` are readable (and so, for nine or ten digits, the eight before
// `last`, which are digits).
inline std::uint64_t magnitude_of_short(const char* digits, const char* last, unsigned count) noexcept {
    if (count <= 8) return swar::digits_value(swar::load8(digits), count);
    // Most random int32s: the last eight digits in one word, the one or two
    // before them apart. Nine and ten digits come about equally often, so
    // the two leads are blended by arithmetic, not chosen by a branch that
    // would mispredict half the time.
    const unsigned top = static_cast<unsigned char>(digits[0]) - unsigned{'0'};
    const unsigned next = static_cast<unsigned char>(digits[1]) - unsigned{'0'};
    const unsigned lead = top + (count - 9) * (top * 9 + next);  // top, or top * 10 + next
    return std::uint64_t{lead} * 100'000'000 + swar::digits_value(swar::load8(last - 8), 8);
}

// More than ten digits in [digits, last): only the significant ones decide.
scan_status store_long(const char* digits, const char* last, bool negative, std::int32_t& value) noexcept;

}  // namespace gridsim::detail
