#include "scan/int_scanner.hpp"

#include <algorithm>
#include <cassert>

namespace gridsim {
namespace {
constexpr int end_of_input = -1;
constexpr int failed_read = -2;

}  // namespace

int_scanner::int_scanner(byte_source& source, std::size_t block_size, scan_kernel kernel)
    : source_(source), block_size_(std::max<std::size_t>(block_size, 1)), block_(new char[block_size_ + padding]),
      pos_(block_.get()), end_(block_.get()), kernel_(kernel) {
    assert(runs_here(kernel));
    restart();
}

void int_scanner::restart() noexcept {
    pos_ = end_ = block_.get();
    consumed_before_block_ = 0;
    input_ended_ = false;
    error_ = 0;
    std::fill_n(block_.get(), padding, '\0');
}

// One indirect call a batch, which costs nothing beside its thousands of
// cells.
scan_many_result int_scanner::scan_into(std::span<std::int32_t> out) noexcept {
    return entry_of(kernel_).scan_into(*this, out);
}

std::size_t int_scanner::scan_bits(std::span<std::uint64_t> words, std::size_t count) noexcept {
    return entry_of(kernel_).scan_bits(*this, words, count);
}

scan_status detail::store_long(const char* digits, const char* last, bool negative, std::int32_t& value) noexcept {
    digits = std::find_if(digits, last, [](char c) { return c != '0'; });
    if (last - digits > 10) return store(UINT64_MAX, negative, value);
    std::uint64_t magnitude = 0;
    for (; digits != last; ++digits) magnitude = magnitude * 10 + static_cast<unsigned>(*digits - '0');
    return store(magnitude, negative, value);
}

// Only called with the whole block consumed: the next block replaces it.
bool int_scanner::refill() noexcept {
    if (input_ended_ || error_ != 0) return false;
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
int int_scanner::peek() noexcept {
    if (pos_ == end_ && !refill()) return error_ != 0 ? failed_read : end_of_input;
    return static_cast<unsigned char>(*pos_);
}

// The same rules as scan(), a byte at a time, for a number or a run of
// whitespace that reaches the end of a block. Consumes as it goes, so a run
// of any length needs no memory; the magnitude saturates just above 2^31.
scan_status int_scanner::across_blocks(std::int32_t& value) noexcept {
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
        if (magnitude <= 2147483648ULL) magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
        ++pos_;
        c = peek();
    }
    if (c == failed_read) return scan_status::read_error;
    if (!any_digit) {
        value = 0;
        return scan_status::no_digits;
    }
    return detail::store(magnitude, negative, value);
}

}  // namespace gridsim
