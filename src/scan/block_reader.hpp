// The scanner's input, a block of its source at a time: after a block's
// last byte come a NUL sentinel and `padding` readable bytes in all, so
// that the paths in a block need no bound test (a run stops at the
// sentinel, which is neither digit, whitespace nor sign) and a kernel's
// loads from a start at or before the sentinel stay inside. Also the one
// reader that crosses blocks: any one number, a byte at a time.
#pragma once

#include "input/byte_source.hpp"
#include "scan/scan_result.hpp"

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace gridsim {

class block_reader {
public:
    // Bytes readable from the sentinel on, itself included: every kernel's
    // widest read is at most this (the kernel table checks it).
    static constexpr std::size_t padding = 128;

    // Reads blocks of at least one byte from `source`, which outlives it.
    block_reader(byte_source& source, std::size_t block_size);

    // From the start of the source again, as a new reader would.
    void restart() noexcept;

    // [position(), end()) is unconsumed, and *end() is the sentinel.
    [[nodiscard]] const char* begin() const noexcept { return block_.get(); }
    [[nodiscard]] const char* position() const noexcept { return pos_; }
    [[nodiscard]] const char* end() const noexcept { return end_; }
    void move_to(const char* p) noexcept {
        assert(p >= begin() && p <= end_);
        pos_ = p;
    }

    // Any one number from position(), a byte at a time across blocks, the
    // whitespace before it included, with the rules and results of
    // int_scanner::scan(); consumes as it goes, so a run of any length
    // needs no memory.
    scan_status number_across_blocks(std::int32_t& value) noexcept;

    [[nodiscard]] std::size_t block_size() const noexcept { return block_size_; }
    // Bytes consumed since the start.
    [[nodiscard]] std::uint64_t consumed() const noexcept {
        return consumed_before_block_ + static_cast<std::uint64_t>(pos_ - block_.get());
    }
    // errno of the failed read, after read_error.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    int peek() noexcept;
    bool refill() noexcept;

    byte_source& source_;
    std::size_t block_size_;
    std::unique_ptr<char[]> block_;
    const char* pos_;
    const char* end_;
    std::uint64_t consumed_before_block_ = 0;
    bool input_ended_ = false;
    int error_ = 0;
};

}  // namespace gridsim
