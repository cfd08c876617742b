// Decimal int32 extraction over a byte_source, exact to what
// `std::istream >> int` does in the classic locale (libstdc++), reading
// blocks only when the next byte is needed.
//
// Per number:
//   1. Whitespace is skipped: ' ', '\t', '\n', '\v', '\f', '\r'. Nothing else
//      (not NUL, not 0xA0, not any other byte) counts as whitespace.
//   2. One optional '+' or '-' is consumed.
//   3. Every decimal digit that follows is consumed, however many there are.
//      Leading zeros never overflow.
//   4. The first byte that is not a digit ends the number and is not consumed.
//
// What is stored and reported:
//   ok            the digits' value, which fits int32.
//   out_of_range  INT32_MAX, or INT32_MIN after '-'; all digits consumed.
//   no_digits     0; the byte that is not a digit is left, a sign before it
//                 is consumed ("-x" leaves "x", "+-1" leaves "-1").
//   end_of_input  nothing stored; input ended before a non-whitespace byte.
//   read_error    nothing stored; error() holds the source's errno.
// After a failure the caller decides whether to go on; a stream would not,
// and gridsim does not.
#pragma once

#include "input/byte_source.hpp"
#include "scan/block_reader.hpp"
#include "scan/scan_kernel.hpp"
#include "scan/scan_result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace gridsim {

class int_scanner {
public:
    // The block size measured fastest (docs/design.md).
    static constexpr std::size_t default_block_size = std::size_t{64} * 1024;

    // Reads with `kernel`, which must run here (runs_here()): every kernel
    // reads exactly the same, and the widest is the fastest.
    explicit int_scanner(byte_source& source, std::size_t block_size = default_block_size,
                         scan_kernel kernel = widest_kernel());

    scan_result scan(std::int32_t& value) noexcept { return {scan_into({&value, 1}).status}; }

    // Scans numbers into `out` one after another, stopping at the first scan
    // that fails; out[count] then holds what that scan stored (untouched for
    // end_of_input and read_error). The same as scan() for each element, and
    // the loop to use for many: the position stays in a register.
    scan_many_result scan_into(std::span<std::int32_t> out) noexcept;

    // Scans cells of a 0/1 grid into bits while they come in their plainest
    // form, '0' or '1' followed by one whitespace byte, whitespace before
    // them skipped: at most `count` cells, cell k to bit k % 64 of
    // words[k / 64], each word written whole (bits past the last cell are
    // 0). Returns how many it read, and stops before the first cell of any
    // other form, or that the block does not show whole (it never reads a
    // block), for scan_into() to read: the cells, values and bytes consumed
    // are those of scan_into() on the same cells. `words` holds at least
    // count / 64 rounded up.
    std::size_t scan_bits(std::span<std::uint64_t> words, std::size_t count) noexcept;

    // Reads its source from the start again, as a new scanner would, for a
    // source that now delivers other bytes (a stripe_source reset).
    void restart() noexcept { reader_.restart(); }

    [[nodiscard]] std::size_t block_size() const noexcept { return reader_.block_size(); }
    [[nodiscard]] scan_kernel kernel() const noexcept { return kernel_; }
    // Bytes consumed by all scans so far.
    [[nodiscard]] std::uint64_t consumed() const noexcept { return reader_.consumed(); }
    // errno of the failed read, after read_error.
    [[nodiscard]] int error() const noexcept { return reader_.error(); }

private:
    block_reader reader_;
    scan_kernel kernel_;
};

}  // namespace gridsim
