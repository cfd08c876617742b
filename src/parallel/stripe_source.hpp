// One stripe of a regular file as a byte_source, cut where a scan of the
// whole file stands between two numbers, so that the stripe scans alone
// exactly as it scans inside the file.
//
// The cut at an offset x is the first whitespace byte (as byte_classes.hpp
// has it) at or after x. A scan that gets to a whitespace byte with no read
// failed before it is between numbers, whatever came earlier: the next
// number starts after it. So a stripe that is nominally [begin, end)
// delivers
//   from  `begin` itself when `cut_start` is false (the first stripe starts
//         where a scanner stood after a number); else the cut at `begin`,
//         or nothing at all when that cut is not before `end`: no number
//         starts in such a stripe, the one before reads them;
//   to    the cut at `end`, that byte included, or the end of the file
//         (`end` = open_end reads to the end of the file).
// Consecutive stripes thus share their cut byte and no number: each number
// is delivered whole by the stripe it starts in.
//
// A stripe with a bounded end that meets the end of the file before its end
// cut (the file is shorter than planned, or was cut while it was read) says
// so: met_file_end(). What it delivered is then no more than a scan of a
// file that ends there would read, and no reading may go past that end.
//
// Reads at an offset only (pread(2); ReadFile with an offset on Windows),
// never from the descriptor's offset, so that many stripes of one file are
// read at once on many threads.
#pragma once

#include "input/byte_source.hpp"
#include "parallel/striped_file.hpp"

#include <cstdint>
#include <limits>

namespace gridsim {

class stripe_source final : public byte_source {
public:
    static constexpr std::uint64_t open_end = std::numeric_limits<std::uint64_t>::max();

    explicit stripe_source(int fd, striping_seam* seam = nullptr) noexcept : fd_(fd), seam_(seam) {}

    // Delivers the stripe [begin, end) from now on, as a new source would.
    void reset(std::uint64_t begin, std::uint64_t end, bool cut_start) noexcept {
        begin_ = begin;
        end_ = end;
        next_ = begin;
        seeking_start_ = cut_start;
        delivered_any_ = met_file_end_ = finished_ = false;
    }

    // Retried on EINTR; a failed read is the read's error, and the
    // stripe then delivers nothing more.
    read_result read_some(std::span<char> buffer) noexcept override;

    // The file offset after the last byte delivered so far; `begin` while
    // none has been.
    [[nodiscard]] std::uint64_t delivered_end() const noexcept { return delivered_any_ ? next_ : begin_; }
    // The file offset of the first byte delivered (bytes before a start
    // cut come as spaces, so a scan's consumed() counts from here); `begin`
    // while none has been.
    [[nodiscard]] std::uint64_t delivered_from() const noexcept { return delivered_any_ ? first_delivered_ : begin_; }
    // Whether a read met the end of the file: always, in the end, with
    // open_end; with a bounded end, only before the end cut was found.
    [[nodiscard]] bool met_file_end() const noexcept { return met_file_end_; }

private:
    int fd_;
    striping_seam* seam_;
    std::uint64_t begin_ = 0;
    std::uint64_t end_ = 0;
    std::uint64_t next_ = 0;  // the file offset of the next byte to read
    std::uint64_t first_delivered_ = 0;
    bool seeking_start_ = false;
    bool delivered_any_ = false;
    bool met_file_end_ = false;
    bool finished_ = true;
};

}  // namespace gridsim
