// The classes of bytes that the scanner and the stripe cuts agree on. The
// whitespace is what `std::istream` skips in the classic locale: ' ', '\t',
// '\n', '\v', '\f', '\r', and nothing else (not NUL, not 0xA0). The SIMD
// tests (swar.hpp to avx512.hpp) test the same six bytes their own way.
#pragma once

#include <array>

namespace gridsim::detail {

// A table, one load and one compare a byte, rather than range tests.
inline constexpr auto space_table = [] {
    std::array<bool, 256> table{};
    for (const unsigned char c : std::array<unsigned char, 6>{' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();
constexpr bool is_space(unsigned char c) noexcept { return space_table[c]; }
constexpr bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }
constexpr bool is_sign(unsigned char c) noexcept { return c == '-' || c == '+'; }

}  // namespace gridsim::detail
