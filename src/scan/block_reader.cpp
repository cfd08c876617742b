/*
 * Reads a byte source block by block and parses one integer at a time, even where its bytes
 * straddle blocks. The number loop takes bytes through peek(), which calls refill() once the block
 * is used up. Each byte is consumed by advancing pos_, so nothing is rolled back when a read fails
 * midway.
 */
#include "scan/block_reader.hpp"

#include "scan/byte_classes.hpp"
#include "scan/number_value.hpp"

#include <algorithm>

namespace gridsim {
namespace {
constexpr int end_of_input = -1;
constexpr int failed_read = -2;
}  // namespace

// A zero size becomes 1, since an empty read would pass for the end of input.
block_reader::block_reader(byte_source& source, std::size_t block_size)
    : source_(source), block_size_(std::max<std::size_t>(block_size, 1)), block_(new char[block_size_ + padding]),
      pos_(block_.get()), end_(block_.get()) {
    restart();
}

void block_reader::restart() noexcept {
    pos_ = end_ = block_.get();
    consumed_before_block_ = 0;
    input_ended_ = false;
    error_ = 0;
    std::fill_n(block_.get(), padding, '\0');
}

// Only called with the whole block consumed: the next block replaces it.
bool block_reader::refill() noexcept {
    // End and error are sticky: the source is not asked again until restart().
    if (input_ended_ || error_ != 0) return false;
    // Added before pos_ returns to the block's start, so consumed() stays the same across a
    // refill.
    consumed_before_block_ += static_cast<std::uint64_t>(end_ - block_.get());
    const read_result got = source_.read_some({block_.get(), block_size_});
    const std::size_t count = got.error == 0 ? got.count : 0;
    pos_ = block_.get();
    end_ = pos_ + count;
    // The sentinel, and defined bytes for the loads that reach past it.
    std::fill_n(block_.get() + count, padding, '\0');
    if (got.error != 0)
        error_ = got.error;
    else if (count == 0)
        input_ended_ = true;
    return count != 0;
}

// The next byte, refilling as needed; end_of_input or failed_read if none.
int block_reader::peek() noexcept {
    if (pos_ == end_ && !refill()) return error_ != 0 ? failed_read : end_of_input;
    return static_cast<unsigned char>(*pos_);
}

// The magnitude saturates just above 2^31, which store() clamps.
scan_status block_reader::number_across_blocks(std::int32_t& value) noexcept {
    int c = peek();
    while (c >= 0 && detail::is_space(static_cast<unsigned char>(c))) {
        ++pos_;
        c = peek();
    }
    if (c == end_of_input) return scan_status::end_of_input;
    if (c == failed_read) return scan_status::read_error;
    const bool negative = c == '-';
    if (detail::is_sign(static_cast<unsigned char>(c))) {
        ++pos_;
        c = peek();
    }
    bool any_digit = false;
    std::uint64_t magnitude = 0;
    while (c >= 0 && detail::is_digit(static_cast<unsigned char>(c))) {
        any_digit = true;
        // For 99999999999, ten digits give 9999999999, already above 2^31; the eleventh is
        // consumed but not added, so no run overflows.
        if (magnitude <= 2147483648ULL) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        ++pos_;
        c = peek();
    }
    // A failed read discards the digits so far, whereas end of input completes the number.
    if (c == failed_read) return scan_status::read_error;
    if (!any_digit) {
        value = 0;
        return scan_status::no_digits;
    }
    return detail::store(magnitude, negative, value);
}

}  // namespace gridsim
