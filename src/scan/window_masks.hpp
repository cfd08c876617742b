// What the class masks of a window of bytes say about the numbers in it,
// for the window paths of every width (16, 32 or 64 bytes: bit i of a mask
// stands for byte i). Byte 0 is a cell's first byte or whitespace before
// one; bits past the window are 0.
#pragma once

#include <concepts>

namespace gridsim::window_masks {

// Stray bytes, which a run of plain numbers cannot hold: any byte that is not a
// digit, whitespace or a sign, and a sign that does not start a cell or has
// no digit after it.
template <std::unsigned_integral Mask>
constexpr Mask stray_bytes(Mask digits, Mask spaces, Mask signs) noexcept {
    const Mask starts = static_cast<Mask>((spaces << 1) | 1U);
    return static_cast<Mask>(~(digits | spaces | signs) | (signs & ~starts) | (signs & ~(digits >> 1)));
}

// The last digits of the numbers before the first stray byte: digits with
// whitespace after them. A number the window cuts has none.
template <std::unsigned_integral Mask>
constexpr Mask number_ends(Mask digits, Mask spaces, Mask stray) noexcept {
    return static_cast<Mask>(digits & (spaces >> 1) & ((stray & (0U - stray)) - 1U));
}

}  // namespace gridsim::window_masks
