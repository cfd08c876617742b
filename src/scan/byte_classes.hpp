// The classes of bytes, defined once: every kernel's tests are built from
// the constants below, and a test checks each kernel's classification of
// all 256 byte values against the table.
//
// Whitespace is what `std::istream` skips in the classic locale: the run
// '\t' '\n' '\v' '\f' '\r' and the lone ' ', and nothing else (not NUL, not
// 0xA0). Digits are '0' to '9', signs '-' and '+'. Every other byte is
// stray: it ends a number, and a run of plain numbers stops at it.
#pragma once

#include <array>

namespace gridsim::detail {

// The whitespace as one range and one byte, the shape a vector test takes
// (subtract, compare unsigned, or with one compare).
inline constexpr unsigned char whitespace_run_first = '\t';
inline constexpr unsigned char whitespace_run_last = '\r';
inline constexpr unsigned char whitespace_lone = ' ';

// A table, one load and one compare a byte, rather than range tests.
inline constexpr auto space_table = [] {
    std::array<bool, 256> table{};
    for (unsigned c = whitespace_run_first; c <= whitespace_run_last; ++c) table[c] = true;
    table[whitespace_lone] = true;
    return table;
}();
constexpr bool is_space(unsigned char c) noexcept { return space_table[c]; }
constexpr bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }
constexpr bool is_sign(unsigned char c) noexcept { return c == '-' || c == '+'; }

static_assert(is_space(' ') && is_space('\t') && is_space('\n') && is_space('\v') && is_space('\f') && is_space('\r') &&
              !is_space('\0') && !is_space(0xa0) && !is_space(0x1c));

}  // namespace gridsim::detail
