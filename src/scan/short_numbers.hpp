// What the window kernels (sse2, avx2, neon) say about the numbers of one
// or two digits in a window of up to 32 bytes: the scanner's short-number
// path reads it, whichever kernel filled it.
#pragma once

#include <cstdint>

namespace gridsim {
// What each byte of a window is, bit i for byte i, and the value of every
// number of one or two digits after an optional sign: values[i] where byte
// i is such a number's last digit (elsewhere meaningless). Filled by the
// sse2 and neon (16 bytes) and avx2 (32 bytes) kernels.
struct short_numbers {
    std::uint32_t digits;
    std::uint32_t spaces;  // the six whitespace bytes
    std::uint32_t signs;   // '-' and '+'
    alignas(32) std::int8_t values[32];
};
}  // namespace gridsim
