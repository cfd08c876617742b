// Decimal int32 extraction over a byte_source, exact to what
// `std::istream >> int` does in the classic locale (libstdc++), one number
// per scan() call, reading blocks only when the next byte is needed.
//
// Per call:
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

#include "byte_source.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace gridsim {

enum class scan_status : std::uint8_t { ok, out_of_range, no_digits, end_of_input, read_error };

struct scan_result {
    scan_status status;
    constexpr explicit operator bool() const noexcept { return status == scan_status::ok; }
};

class int_scanner {
public:
    // 256 KiB blocks: fits L2, and read(2) calls stop mattering (bench/run.sh).
    static constexpr std::size_t default_block_size = 256 * 1024;

    explicit int_scanner(byte_source& source, std::size_t block_size = default_block_size);

    scan_result scan(std::int32_t& value) noexcept;

    // Bytes consumed by all scan() calls so far.
    [[nodiscard]] std::uint64_t consumed() const noexcept {
        return consumed_before_block_ + static_cast<std::uint64_t>(pos_ - block_.get());
    }
    // errno of the failed read, after read_error.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    // Bytes readable past the end of a block: the sentinel, and room for an
    // 8-byte load that starts at the sentinel's left neighbour.
    static constexpr std::size_t padding = 16;

    scan_result scan_across_blocks(std::int32_t& value) noexcept;
    int peek() noexcept;
    bool refill() noexcept;

    byte_source& source_;
    std::size_t block_size_;
    std::unique_ptr<char[]> block_;
    // [pos_, end_) is unconsumed; *end_ is a NUL sentinel, so the in-block
    // loops need no bounds test: a run stops at the sentinel, and reaching
    // end_ means the number may go on in the next block.
    const char* pos_;
    const char* end_;
    std::uint64_t consumed_before_block_ = 0;
    bool input_ended_ = false;
    int error_ = 0;
};

namespace detail {

constexpr bool is_space(unsigned char c) noexcept { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(unsigned char c) noexcept { return static_cast<unsigned char>(c - '0') < 10; }

// Stores the value of `magnitude` digits after an optional minus, clamped.
// Any magnitude above 2^31 clamps, so callers may saturate at that.
constexpr scan_status store(std::uint64_t magnitude, bool negative, std::int32_t& value) noexcept {
    const std::uint64_t limit = 2147483647ULL + (negative ? 1 : 0);
    if (magnitude > limit) {
        value = negative ? INT32_MIN : INT32_MAX;
        return scan_status::out_of_range;
    }
    const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
    return scan_status::ok;
}

// More than ten digits: only the significant ones decide.
scan_status store_long(const char* digits, const char* last, bool negative, std::int32_t& value) noexcept;

}  // namespace detail

inline scan_result int_scanner::scan(std::int32_t& value) noexcept {
    const char* p = pos_;
    while (detail::is_space(static_cast<unsigned char>(*p))) ++p;
    // Branch-free sign: on random signed data a branch here mispredicts half
    // the time.
    const bool negative = *p == '-';
    p += static_cast<int>(negative || *p == '+');
    const char* const digits = p;
    std::uint64_t magnitude = 0;
    while (detail::is_digit(static_cast<unsigned char>(*p))) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    if (p == end_) [[unlikely]]
        return scan_across_blocks(value);  // restarts at pos_: nothing committed yet
    pos_ = p;
    if (p == digits) {
        value = 0;
        return {scan_status::no_digits};
    }
    if (p - digits > 10) [[unlikely]]
        return {detail::store_long(digits, p, negative, value)};
    return {detail::store(magnitude, negative, value)};
}

}  // namespace gridsim
