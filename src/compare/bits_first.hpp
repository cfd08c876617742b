// One step of reading cells bits first, which both paths take (one scanner
// and the stripes): while the cells go where bits are kept, a run of 0/1
// cells is scanned straight to bits; where scan_bits() stops, at a cell of
// another form or a block's end, a few cells as int32s bring reading back
// to bits. Where the cells go is a type (a sink), so the step is inlined
// into each path with no call through a pointer in the loop.
//
// A sink has
//   bool keeps_bits()                       whether to scan the next cells to bits
//   void take_bits(std::span<const std::uint64_t> words, std::size_t count)
//   void take_cells(std::span<const std::int32_t> cells)
// and takes the cells in reading order.
#pragma once

#include "scan/int_scanner.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace gridsim {

// The int32 cells read where scan_bits() stops: a word's worth, few so
// that a block's end costs little, and enough that a grid of other forms
// does not try bits at every cell.
inline constexpr std::size_t int32s_after_bits = 64;

// What a step read: `count` cells in all, and the int32 scan, where one
// ran: its count, and the status that stopped it (ok when it filled its
// span), the failed scan's clamp at cells[int32s.count].
struct bits_first_read {
    std::size_t count;
    scan_many_result int32s;
    constexpr explicit operator bool() const noexcept { return static_cast<bool>(int32s); }
};

// Reads up to `length` cells into `sink`, scanning bits into `words` (room
// for `length` bits) and int32s into `cells` (room for `length` cells, or
// for int32s_after_bits where the sink keeps bits).
template <class Sink>
bits_first_read read_bits_first(int_scanner& in, std::size_t length, std::span<std::uint64_t> words,
                                std::span<std::int32_t> cells, Sink& sink) {
    std::size_t in_bits = 0;
    if (sink.keeps_bits()) {
        in_bits = in.scan_bits(words, length);
        sink.take_bits(words, in_bits);
        if (in_bits == length) return {in_bits, {0, scan_status::ok}};
        length = std::min(int32s_after_bits, length - in_bits);
    }
    const scan_many_result read = in.scan_into(cells.first(length));
    sink.take_cells(cells.first(read.count));
    return {in_bits + read.count, read};
}

}  // namespace gridsim
