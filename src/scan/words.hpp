// Eight bytes in a 64-bit word, the lowest byte first in memory on every
// machine: the word helpers that the scanner's paths and every kernel use.
// load8() is the one place that knows the machine's byte order. Every
// per-byte test here is exact (no carries between bytes).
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

}  // namespace gridsim::swar
