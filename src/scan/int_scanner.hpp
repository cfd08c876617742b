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

#include "input/byte_source.hpp"
#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/scan_kernel.hpp"
#include "scan/scan_result.hpp"
#include "scan/short_numbers.hpp"
#include "scan/window_masks.hpp"
#include "scan/words.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gridsim {

namespace detail {
class bit_writer;
}

class int_scanner {
public:
    // 64 KiB measured faster than 256 KiB and than 16 KiB (docs/design.md).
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
    void restart() noexcept;

    [[nodiscard]] std::size_t block_size() const noexcept { return block_size_; }
    [[nodiscard]] scan_kernel kernel() const noexcept { return kernel_; }

    // Bytes consumed by all scan() calls so far.
    [[nodiscard]] std::uint64_t consumed() const noexcept {
        return consumed_before_block_ + static_cast<std::uint64_t>(pos_ - block_.get());
    }

    // A kernel's entry points, which the kernel table (scan_kernel.cpp)
    // instantiates and names; everyone else calls scan_into() and
    // scan_bits(), which go to this scanner's kernel.
    template <class Kernel>
    scan_many_result scan_into_with(std::span<std::int32_t> out) noexcept;
    template <class Kernel>
    std::size_t scan_bits_with(std::span<std::uint64_t> words, std::size_t count) noexcept;
    // errno of the failed read, after read_error.
    [[nodiscard]] int error() const noexcept { return error_; }

private:
    // Bytes readable past the end of a block: the sentinel, and room for
    // the 128 bytes that the avx512 windows read from a start at or before
    // it (two 64-byte loads).
    static constexpr std::size_t padding = 128;

    // Every load inside the block goes through here with its width: a load
    // of at most `padding` bytes that starts at or before the sentinel stays
    // inside the block and its padding.
    template <std::size_t width>
    const char* readable(const char* p) const noexcept {
        static_assert(width <= padding, "the padding covers loads of at most `padding` bytes from the sentinel");
        assert(p >= block_.get() && p <= end_);
        return p;
    }
    // `count` loads of `width` bytes, one after another from p.
    template <std::size_t width, std::size_t count>
    const char* readable_loads(const char* p) const noexcept {
        static_cast<void>(readable<width>(p + width * (count - 1)));
        return readable<width>(p);
    }
    template <std::size_t offset>
    unsigned char byte_at(const char* p) const noexcept {
        return static_cast<unsigned char>(readable<offset + 1>(p)[offset]);
    }

    // The paths of scan_into(). Each starts at p, at the first byte of a cell
    // (whitespace skipped, at or before the sentinel), with out[i] the next
    // cell to fill, and either reads one or more cells, moving i on and
    // returning the position after them (never past a cell's separator), or
    // returns p itself having stored nothing.

    // Needs p[1] not a digit. Runs of one-digit cells, each followed by one
    // whitespace byte, as many to a test as the kernel's widest step that
    // fits; else one such cell whose end is inside the block.
    template <class Kernel>
    const char* one_digit_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // The width chain: each step's test while it passes, then the next
    // narrower step's. Returns where the last test that passed ended.
    template <class Step, class... Narrower>
    const char* single_digit_runs(steps<Step, Narrower...>, const char* q, std::span<std::int32_t> out,
                                  std::size_t& i) const noexcept;
    template <class Step, class... Narrower>
    const char* bit_cell_runs(steps<Step, Narrower...>, const char* q, detail::bit_writer& out, std::size_t count,
                              std::size_t& k) const noexcept;
    // Needs p[1] a digit. Numbers of one or two digits after an optional
    // sign, each followed by whitespace, as many as a window of the
    // kernel's (16 or 32 bytes) holds whole, stopping before anything else:
    // a third digit, a sign inside a number or without a digit after it,
    // any other byte, the sentinel. A kernel without windows reads one cell
    // of two unsigned digits whose end is inside the block.
    template <class Kernel>
    const char* short_numbers_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // Its windows, over the kernel's classifier. A kernel may keep the loop
    // out of line (avx2_kernel), taking and giving its position and cell
    // index by value: that one is defined, for its target, beside the
    // kernel's row (scan_kernel.cpp).
    struct run_end {
        const char* p;
        std::size_t i;
    };
    template <class Kernel>
    run_end short_number_windows(const char* p, std::span<std::int32_t> out, std::size_t i) const noexcept;
    template <class Kernel>
    run_end short_number_windows_out_of_line(const char* p, std::span<std::int32_t> out, std::size_t i) const noexcept;
    const char* two_digit_cell(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // Between these two paths come a kernel's wide runs (Kernel::wide_numbers,
    // with the same contract): numbers of up to ten digits with an optional
    // sign, each followed by whitespace, eight to a 64-byte window, up to
    // anything else.
    //
    // Numbers of up to ten digits with an optional sign, each followed by one
    // whitespace byte; stops at anything else (one or two unsigned digits,
    // long, clamped, odd). It starts only 32 bytes or more before the
    // sentinel, where a run pays for its set-up: a speed setting, not a
    // bound (its loads go through readable() like every path's).
    template <class Kernel>
    const char* short_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // Any one number that ends inside the block: stores into `value` and
    // reports as scan() does, and returns the position after it; nullptr,
    // having stored nothing, when the number may go on past end_.
    template <class Kernel>
    const char* general_in_block(const char* p, std::int32_t& value, scan_status& status) const noexcept;
    // Any one number from pos_, a byte at a time across blocks, whitespace
    // before it included; consumes as it goes.
    scan_status across_blocks(std::int32_t& value) noexcept;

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
    scan_kernel kernel_;
};

namespace detail {

// Stores the value of `magnitude` digits after an optional minus, clamped.
// Any magnitude above 2^31 clamps, so callers may saturate at that.
constexpr scan_status store(std::uint64_t magnitude, bool negative, std::int32_t& value) noexcept {
    if (magnitude > 2147483647) [[unlikely]] {
        if (negative && magnitude == 2147483648) {
            value = INT32_MIN;
            return scan_status::ok;
        }
        value = negative ? INT32_MIN : INT32_MAX;
        return scan_status::out_of_range;
    }
    // Negated without a branch, (m ^ -1) + 1: random cells are signed half
    // the time, so a branch on the sign mispredicts.
    const std::uint32_t minus = negative ? 1 : 0;
    value = static_cast<std::int32_t>((static_cast<std::uint32_t>(magnitude) ^ (0 - minus)) + minus);
    return scan_status::ok;
}

inline constexpr std::uint64_t powers_of_ten[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};

// The value of the 1 to 10 digits in [digits, last); eight bytes from
// `digits` are readable (and so, for nine or ten digits, the eight before
// `last`, which are digits).
inline std::uint64_t magnitude_of_short(const char* digits, const char* last, unsigned count) noexcept {
    if (count <= 8) return swar::digits_value(swar::load8(digits), count);
    // Most random int32s: the last eight digits in one word, the one or two
    // before them apart. Nine and ten digits come about equally often, so
    // the two leads are blended by arithmetic, not chosen by a branch that
    // would mispredict half the time.
    const unsigned top = static_cast<unsigned char>(digits[0]) - unsigned{'0'};
    const unsigned next = static_cast<unsigned char>(digits[1]) - unsigned{'0'};
    const unsigned lead = top + (count - 9) * (top * 9 + next);  // top, or top * 10 + next
    return std::uint64_t{lead} * 100'000'000 + swar::digits_value(swar::load8(last - 8), 8);
}

// Writes runs of bits into words, 64 to a word, each word once and whole.
class bit_writer {
public:
    explicit bit_writer(std::uint64_t* words) noexcept : word_(words) {}
    // The `count` (1..16) low bits of `bits`, which has no others.
    void put(std::uint64_t bits, unsigned count) noexcept {
        pending_ |= bits << filled_;
        filled_ += count;
        if (filled_ >= 64) {
            *word_++ = pending_;
            filled_ -= 64;
            pending_ = filled_ == 0 ? 0 : bits >> (count - filled_);
        }
    }
    // A whole word of bits.
    void put_word(std::uint64_t bits) noexcept {
        if (filled_ == 0) {
            *word_++ = bits;
        } else {
            *word_++ = pending_ | bits << filled_;
            pending_ = bits >> (64 - filled_);
        }
    }
    void flush() noexcept {
        if (filled_ != 0) *word_ = pending_;
    }

private:
    std::uint64_t* word_;
    std::uint64_t pending_ = 0;
    unsigned filled_ = 0;  // bits in pending_, below 64
};

// More than ten digits: only the significant ones decide.
scan_status store_long(const char* digits, const char* last, bool negative, std::int32_t& value) noexcept;

}  // namespace detail

template <class Kernel>
const char* int_scanner::one_digit_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept {
    if (!detail::is_digit(byte_at<3>(p))) {
        // A test covers the last separator, so the next test starts right
        // after it. No test passes end_: the sentinel is neither digit nor
        // whitespace.
        const char* const q = single_digit_runs(typename Kernel::single_digit_steps{}, p, out, i);
        if (q != p) return q - 1;  // the last separator is left, as a stream leaves it
    }
    if (!detail::is_digit(byte_at<0>(p)) || end_ - p <= 1) return p;
    out[i++] = byte_at<0>(p) - '0';
    return p + 1;
}

template <class Step, class... Narrower>
const char* int_scanner::single_digit_runs(steps<Step, Narrower...>, const char* q, std::span<std::int32_t> out,
                                           std::size_t& i) const noexcept {
    while (out.size() - i >= Step::cells && Step::read(readable<Step::bytes>(q), &out[i])) {
        q += Step::bytes;
        i += Step::cells;
    }
    if constexpr (sizeof...(Narrower) == 0)
        return q;
    else
        return single_digit_runs(steps<Narrower...>{}, q, out, i);
}

template <class Step, class... Narrower>
const char* int_scanner::bit_cell_runs(steps<Step, Narrower...>, const char* q, detail::bit_writer& out,
                                       std::size_t count, std::size_t& k) const noexcept {
    // A step of several loads needs each to start at or before the sentinel.
    constexpr std::size_t load = Step::bytes / Step::loads;
    constexpr auto before_last_load = static_cast<std::ptrdiff_t>(Step::bytes - load);
    std::uint64_t bits = 0;
    while (count - k >= Step::cells && (Step::loads == 1 || end_ - q >= before_last_load) &&
           Step::read(readable_loads<load, Step::loads>(q), bits)) {
        if constexpr (Step::cells == 64)
            out.put_word(bits);
        else
            out.put(bits, Step::cells);
        q += Step::bytes;
        k += Step::cells;
    }
    if constexpr (sizeof...(Narrower) == 0)
        return q;
    else
        return bit_cell_runs(steps<Narrower...>{}, q, out, count, k);
}

inline const char* int_scanner::two_digit_cell(const char* p, std::span<std::int32_t> out,
                                               std::size_t& i) const noexcept {
    if (detail::is_digit(byte_at<2>(p)) || !detail::is_digit(byte_at<0>(p)) || end_ - p <= 2) return p;
    out[i++] = (byte_at<0>(p) - '0') * 10 + (byte_at<1>(p) - '0');
    return p + 2;
}

template <class Kernel>
const char* int_scanner::short_numbers_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept {
    if constexpr (Kernel::window_width == 0) {
        return two_digit_cell(p, out, i);
    } else {
        // Longer numbers pay only this test.
        if (detail::is_digit(detail::is_sign(byte_at<0>(p)) ? byte_at<3>(p) : byte_at<2>(p))) return p;
        run_end end{};
        if constexpr (Kernel::windows_out_of_line)
            end = short_number_windows_out_of_line<typename Kernel::window_kernel>(p, out, i);
        else
            end = short_number_windows<Kernel>(p, out, i);
        i = end.i;
        return end.p;
    }
}

template <class Kernel>
int_scanner::run_end int_scanner::short_number_windows(const char* p, std::span<std::int32_t> out,
                                                       std::size_t i) const noexcept {
    constexpr unsigned width = Kernel::window_width;
    // The next window starts at the separator after the last number read,
    // so its byte 0 is a cell's start as well.
    const char* q = p;
    for (;;) {
        short_numbers window;
        Kernel::classify_short_numbers(readable<width>(q), window);
        // A number ends at a digit with whitespace after it. Everything
        // before the first odd byte is whole numbers and whitespace; bits
        // past the window count as odd.
        const std::uint32_t odd = window_masks::odd_bytes(window.digits, window.spaces, window.signs) |
                                  (window.digits & (window.digits << 1) & (window.digits << 2));  // a third digit
        std::uint32_t ends = window_masks::number_ends(window.digits, window.spaces, odd);
        if (ends == 0) break;
        unsigned last = 0;
        while (ends != 0 && i < out.size()) {
            last = static_cast<unsigned>(std::countr_zero(ends));
            out[i++] = window.values[last];
            ends &= ends - 1;
        }
        q += last + 1;
        // On only if nothing odd came before the window's last three bytes,
        // which a number cut by the window's end may hold.
        constexpr std::uint32_t body = (std::uint32_t{1} << (width - 3)) - 1;
        if ((odd & body) != 0 || i == out.size()) break;
    }
    return {q, i};  // the separator is left, as a stream leaves it
}

template <class Kernel>
const char* int_scanner::short_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept {
    // Without the whitespace loop or the checks for long or failed numbers:
    // anything odd ends the run and is left to the general path.
    if (end_ - p < 32) return p;
    const char* q = p;
    const char* const last_start = end_ - 32;
    const std::size_t run_start = i;
    while (i < out.size() && q <= last_start) {
        const auto first = byte_at<0>(q);
        const bool negative = first == '-';
        const unsigned sign = detail::is_sign(first) ? 1 : 0;
        const unsigned length = Kernel::token_length(readable<16>(q), sign);
        const unsigned count = length - sign;
        // Stops at no digit or more than ten, and at one or two digits
        // without a sign, which the paths before this one read in half the
        // instructions. One bit test: a branch on the sign mispredicts on
        // every other random cell.
        constexpr std::uint64_t runnable = (0x7feULL << 16) | 0x7f8ULL;  // signed 1..10, unsigned 3..10
        if (((runnable >> (count + 16 * sign)) & 1) == 0) break;
        // One whitespace byte must follow; a second one gives the next
        // round no digit, which ends the run there.
        if (!detail::is_space(byte_at<0>(q + length))) break;
        const std::uint64_t magnitude = detail::magnitude_of_short(readable<8>(q + sign), q + length, count);
        if (detail::store(magnitude, negative, out[i]) != scan_status::ok) break;
        ++i;
        q += length + 1;
    }
    return i == run_start ? p : q - 1;  // the last separator is left, as a stream leaves it
}

template <class Kernel>
const char* int_scanner::general_in_block(const char* const p, std::int32_t& value,
                                          scan_status& status) const noexcept {
    // Where the number ends is the only result the next number waits for,
    // so it is found first; the value is worked out beside it. The loads
    // start inside the digits, and a run of digits never passes the
    // sentinel.
    const auto first = byte_at<0>(p);
    const bool negative = first == '-';
    const unsigned sign = detail::is_sign(first) ? 1 : 0;
    const char* last = p + Kernel::token_length(readable<16>(p), sign);
    if (last == p + 16) [[unlikely]] {  // sixteen bytes or more
        while (detail::is_digit(byte_at<0>(last))) ++last;
        if (last == end_) return nullptr;
        status = detail::store_long(p + sign, last, negative, value);
        return last;
    }
    if (last == end_) [[unlikely]]
        return nullptr;
    const char* const digits = p + sign;
    const auto count = static_cast<unsigned>(last - digits);
    if (count == 0) {
        value = 0;
        status = scan_status::no_digits;
        return last;
    }
    std::uint64_t magnitude = 0;
    if (count <= 10) {
        magnitude = detail::magnitude_of_short(readable<8>(digits), last, count);
    } else {  // 11 to 15 digits, all before end_: store() clamps any value this can reach
        magnitude =
            std::uint64_t{swar::digits_value(swar::load8(readable<8>(digits)), 8)} * detail::powers_of_ten[count - 8] +
            swar::digits_value(swar::load8(readable<8>(digits + 8)), count - 8);
    }
    status = detail::store(magnitude, negative, value);
    return last;
}

template <class Kernel>
std::size_t int_scanner::scan_bits_with(std::span<std::uint64_t> words, std::size_t count) noexcept {
    assert(words.size() >= (count + 63) / 64);
    detail::bit_writer out(words.data());
    const char* p = pos_;  // after the last cell read: the whitespace after it is the next cell's
    std::size_t k = 0;
    while (k < count) {
        const char* start = p;
        while (detail::is_space(byte_at<0>(start))) ++start;
        // As in one_digit_run: a test covers the last separator, and none
        // passes the sentinel, which is neither digit nor whitespace.
        const char* const q = bit_cell_runs(typename Kernel::bit_cell_steps{}, start, out, count, k);
        if (q != start) {
            p = q - 1;  // the last separator is left, as a stream leaves it
            continue;
        }
        // One cell, its separator inside the block (the sentinel is not
        // whitespace).
        const auto first = byte_at<0>(start);
        if ((first | 1U) != '1' || !detail::is_space(byte_at<1>(start))) break;
        out.put(first & 1U, 1);
        ++k;
        p = start + 1;
    }
    pos_ = p;
    out.flush();
    return k;
}

template <class Kernel>
scan_many_result int_scanner::scan_into_with(std::span<std::int32_t> out) noexcept {
    const char* p = pos_;
    std::size_t i = 0;
    while (i < out.size()) {
        while (detail::is_space(byte_at<0>(p))) ++p;
        // One-digit cells (0/1 grids) and numbers of one or two digits with
        // a sign or two digits without (small-valued grids) are told apart
        // by whether p[1] is a digit; wide values pay that compare and the
        // short-number run's test of the byte after two digits.
        const char* const next =
            detail::is_digit(byte_at<1>(p)) ? short_numbers_run<Kernel>(p, out, i) : one_digit_run<Kernel>(p, out, i);
        if (next != p) {
            p = next;
            continue;
        }
        if (const wide_run run = Kernel::wide_numbers(readable<128>(p), end_, &out[i], out.size() - i);
            run.count != 0) {
            i += run.count;
            p = run.end;
            continue;
        }
        if (const char* const after_run = short_run<Kernel>(p, out, i); after_run != p) {
            p = after_run;
            continue;
        }
        scan_status status{};
        if (const char* const after = general_in_block<Kernel>(p, out[i], status)) [[likely]] {
            p = after;
        } else {
            pos_ = p;
            status = across_blocks(out[i]);
            p = pos_;
        }
        if (status != scan_status::ok) [[unlikely]] {
            pos_ = p;
            return {i, status};
        }
        ++i;
    }
    pos_ = p;
    return {out.size(), scan_status::ok};
}

}  // namespace gridsim
