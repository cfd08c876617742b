// Eight bytes at a time in a 64-bit register (SIMD within a register): plain
// integer arithmetic, the scanner's form on every target without SSE2 (and
// on x86-64 built with -DGRIDSIM_SIMD=OFF). Words hold bytes in memory
// order from the lowest byte up: the first byte in memory is the lowest.
// Every per-byte test here is exact (no carries between bytes).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace gridsim::swar {

constexpr std::uint64_t each_byte(std::uint8_t b) noexcept { return 0x0101010101010101ULL * b; }

constexpr std::uint64_t byte_swapped(std::uint64_t w) noexcept {
    w = ((w & 0x00ff00ff00ff00ffULL) << 8) | ((w >> 8) & 0x00ff00ff00ff00ffULL);
    w = ((w & 0x0000ffff0000ffffULL) << 16) | ((w >> 16) & 0x0000ffff0000ffffULL);
    return (w << 32) | (w >> 32);
}

static_assert(byte_swapped(0x0102030405060708ULL) == 0x0807060504030201ULL);

// The one place that knows the machine's byte order: every word below holds
// its first byte in memory as its lowest, on big-endian machines too.
inline std::uint64_t load8(const char* p) noexcept {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = byte_swapped(w);
    return w;
}

// Bit 7 of each byte set where the byte is not an ASCII digit.
constexpr std::uint64_t non_digits(std::uint64_t w) noexcept {
    const std::uint64_t x = w ^ each_byte('0');  // digits become 0..9
    // low seven bits >= 10 set bit 7; a set high bit is a non-digit already
    return (((x & each_byte(0x7f)) + each_byte(0x80 - 10)) | x) & each_byte(0x80);
}

// Index of the first byte whose bit 7 is set in `marks`, which is not 0.
constexpr unsigned first_marked_byte(std::uint64_t marks) noexcept {
    return static_cast<unsigned>(std::countr_zero(marks)) / 8;
}

// The value of the first `count` bytes (1 to 8), all digits, read as one
// decimal number. Shifting them to the top fills the front with zero
// digits; then pairs, quads and the two halves are combined by multiplies.
constexpr std::uint32_t digits_value(std::uint64_t w, unsigned count) noexcept {
    std::uint64_t x = (w - each_byte('0')) << (8 * (8 - count));
    x = ((x * 10) + (x >> 8)) & 0x00ff00ff00ff00ffULL;           // 16-bit lanes: 0..99
    x = ((x * 100) + (x >> 16)) & 0x0000ffff0000ffffULL;         // 32-bit lanes: 0..9999
    return static_cast<std::uint32_t>((x * 10000) + (x >> 32));  // 0..99999999
}

// True when bytes 0, 2, 4, 6 are digits and bytes 1, 3, 5, 7 whitespace
// (' ', '\t', '\n', '\v', '\f', '\r'): four one-digit numbers, each with its
// separator, the shape of every 0/1 and 0-9 grid.
constexpr bool four_single_digits(std::uint64_t w) noexcept {
    constexpr std::uint64_t lanes = 0x00ff00ff00ff00ffULL;  // one byte in each 16-bit lane
    constexpr std::uint64_t bit8 = 0x0100010001000100ULL;
    const std::uint64_t even = (w & lanes) ^ 0x0030003000300030ULL;
    const bool digits = ((even + 0x0076007600760076ULL) & 0xff80ff80ff80ff80ULL) == 0;
    const std::uint64_t odd = (w >> 8) & lanes;
    const std::uint64_t at_least_9 = odd + 0x00f700f700f700f7ULL;   // bit 8 set iff odd >= 9
    const std::uint64_t at_least_14 = odd + 0x00f200f200f200f2ULL;  // bit 8 set iff odd >= 14
    // bit 8 set iff odd != ' '
    const std::uint64_t not_blank = (odd ^ 0x0020002000200020ULL) + 0x00ff00ff00ff00ffULL;
    const std::uint64_t space = (at_least_9 & ~at_least_14) | ~not_blank;
    return digits && (space & bit8) == bit8;
}

// True when bytes 0, 2, 4, 6 are '0' or '1' and bytes 1, 3, 5, 7
// whitespace: four cells of a 0/1 grid, whose values go to bits 0..3 of
// `bits`.
constexpr bool four_bit_cells(std::uint64_t w, unsigned& bits) noexcept {
    constexpr std::uint64_t low_bits = 0x0001000100010001ULL;  // bit 0 of each even byte
    if (((w & 0x00ff00ff00ff00ffULL & ~low_bits) != 0x0030003000300030ULL) || !four_single_digits(w)) return false;
    // Bits 0, 16, 32 and 48 to 48..51: the products land on distinct bits,
    // so nothing carries into those four.
    bits = static_cast<unsigned>((((w & low_bits) * 0x0001000200040008ULL) >> 48) & 0xf);
    return true;
}

}  // namespace gridsim::swar
