// The scanner's paths: one algorithm, written once over a kernel's
// primitives (kernel_steps.hpp), that reads the numbers of a block exactly
// as `std::istream >> int` does (int_scanner.hpp). Only the kernel table
// (scan_kernel.cpp) includes this: it builds scan_into_with<K> and
// scan_bits_with<K> for each kernel K, and everything else reaches them
// through the table.
#pragma once

#include "scan/block_reader.hpp"
#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/number_value.hpp"
#include "scan/scan_result.hpp"
#include "scan/short_numbers.hpp"
#include "scan/window_masks.hpp"
#include "scan/words.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace gridsim::paths {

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

// The paths inside one block, for Kernel. Each starts at p, at the first
// byte of a cell (whitespace skipped, at or before the sentinel), with
// `out` the cells left to fill (at least one), and reports how far it got
// (path_result): never past a cell's separator.
template <class Kernel>
class block_paths {
public:
    block_paths(const char* begin, const char* end) noexcept : begin_(begin), end_(end) {}

    // Every load inside the block goes through here with its width: a load
    // of at most the padding's bytes that starts at or before the sentinel
    // stays inside the block and its padding.
    template <std::size_t width>
    const char* readable(const char* p) const noexcept {
        static_assert(width <= block_reader::padding, "the padding covers loads of at most its bytes");
        assert(p >= begin_ && p <= end_);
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
    [[nodiscard]] const char* end() const noexcept { return end_; }

    // Needs p[1] not a digit. Runs of one-digit cells, each followed by one
    // whitespace byte, as many to a test as the kernel's widest step that
    // fits; else one such cell whose end is inside the block.
    path_result one_digit_run(const char* p, std::span<std::int32_t> out) const noexcept {
        if (!detail::is_digit(byte_at<3>(p))) {
            // A test covers the last separator, so the next test starts
            // right after it. No test passes end_: the sentinel is neither
            // digit nor whitespace.
            const path_result run = single_digit_runs(typename Kernel::single_digit_steps{}, p, out, 0);
            if (run.count != 0) return {run.ptr - 1, run.count};  // the last separator left
        }
        if (!detail::is_digit(byte_at<0>(p)) || end_ - p <= 1) return {p, 0};
        out[0] = byte_at<0>(p) - '0';
        return {p + 1, 1};
    }

    // Needs p[1] a digit. Numbers of one or two digits after an optional
    // sign, each followed by whitespace, as many as a window of the
    // kernel's (16 or 32 bytes) holds whole, stopping before anything
    // else: a third digit, a stray byte (a sign inside a number or without
    // a digit after it, any byte but digits, whitespace and signs), the
    // sentinel. A kernel without windows reads one cell of two unsigned
    // digits whose end is inside the block.
    path_result short_numbers_run(const char* p, std::span<std::int32_t> out) const noexcept;

    // Numbers of up to ten digits with an optional sign, each followed by
    // one whitespace byte; stops at anything else (one or two unsigned
    // digits, long, clamped, stray). Between this path and the two above
    // come a kernel's ten-digit runs (Kernel::ten_digit_runs), eight numbers to a
    // 64-byte window.
    path_result short_run(const char* p, std::span<std::int32_t> out) const noexcept;

    // Any one number that ends inside the block, into value, with the
    // status scan() reports into status; {p, 0} having stored nothing when
    // the number may go on past end_.
    path_result general_in_block(const char* p, std::int32_t& value, scan_status& status) const noexcept;

    // Runs of 0/1 cells to bits, the kernel's widest step that fits first.
    template <class Step, class... Narrower>
    path_result bit_cell_runs(steps<Step, Narrower...>, const char* q, bit_writer& out, std::size_t capacity,
                              std::size_t done) const noexcept;

    // The window loop over Kernel's classifier (for a kernel that keeps it
    // out of line, through the paths of its window kernel).
    path_result short_number_windows(const char* p, std::span<std::int32_t> out) const noexcept;

private:
    template <class Step, class... Narrower>
    path_result single_digit_runs(steps<Step, Narrower...>, const char* q, std::span<std::int32_t> out,
                                  std::size_t done) const noexcept;

    const char* begin_;
    const char* end_;
};

template <class Kernel>
template <class Step, class... Narrower>
path_result block_paths<Kernel>::single_digit_runs(steps<Step, Narrower...>, const char* q, std::span<std::int32_t> out,
                                                   std::size_t done) const noexcept {
    while (out.size() - done >= Step::cells && Step::read(readable<Step::bytes>(q), &out[done])) {
        q += Step::bytes;
        done += Step::cells;
    }
    if constexpr (sizeof...(Narrower) == 0)
        return {q, done};
    else
        return single_digit_runs(steps<Narrower...>{}, q, out, done);
}

template <class Kernel>
template <class Step, class... Narrower>
path_result block_paths<Kernel>::bit_cell_runs(steps<Step, Narrower...>, const char* q, bit_writer& out,
                                               std::size_t capacity, std::size_t done) const noexcept {
    // A step of several loads needs each to start at or before the sentinel.
    constexpr std::size_t load = Step::bytes / Step::loads;
    constexpr auto before_last_load = static_cast<std::ptrdiff_t>(Step::bytes - load);
    std::uint64_t bits = 0;
    // Counted down: one register and one test a step.
    for (std::size_t steps_left = (capacity - done) / Step::cells;
         steps_left != 0 && (Step::loads == 1 || end_ - q >= before_last_load) &&
         Step::read(readable_loads<load, Step::loads>(q), bits);
         --steps_left) {
        if constexpr (Step::cells == 64)
            out.put_word(bits);
        else
            out.put(bits, Step::cells);
        q += Step::bytes;
        done += Step::cells;
    }
    if constexpr (sizeof...(Narrower) == 0)
        return {q, done};
    else
        return bit_cell_runs(steps<Narrower...>{}, q, out, capacity, done);
}

// Kept out of line for WindowKernel's own target, one copy for every kernel
// that keeps its window loop (K::window_kernel, kernel_steps.hpp).
template <class WindowKernel>
path_result short_number_windows_out_of_line(const char* begin, const char* end, const char* p,
                                             std::span<std::int32_t> out) noexcept {
    return WindowKernel::target_code::run_out_of_line(
        [=] { return block_paths<WindowKernel>(begin, end).short_number_windows(p, out); });
}

template <class Kernel>
path_result block_paths<Kernel>::short_numbers_run(const char* p, std::span<std::int32_t> out) const noexcept {
    if constexpr (Kernel::window_width == 0) {
        if (detail::is_digit(byte_at<2>(p)) || !detail::is_digit(byte_at<0>(p)) || end_ - p <= 2) return {p, 0};
        out[0] = (byte_at<0>(p) - '0') * 10 + (byte_at<1>(p) - '0');
        return {p + 2, 1};
    } else {
        // Longer numbers pay only this test.
        if (detail::is_digit(detail::is_sign(byte_at<0>(p)) ? byte_at<3>(p) : byte_at<2>(p))) return {p, 0};
        if constexpr (Kernel::windows_out_of_line)
            return short_number_windows_out_of_line<typename Kernel::window_kernel>(begin_, end_, p, out);
        else
            return short_number_windows(p, out);
    }
}

template <class Kernel>
path_result block_paths<Kernel>::short_number_windows(const char* p, std::span<std::int32_t> out) const noexcept {
    constexpr unsigned width = Kernel::window_width;
    // The next window starts at the separator after the last number read,
    // so its byte 0 is a cell's start as well.
    const char* q = p;
    std::size_t done = 0;
    for (;;) {
        short_numbers window;
        Kernel::classify_short_numbers(readable<width>(q), window);
        // A number ends at a digit with whitespace after it. Everything
        // before the first stray byte is whole numbers and whitespace; bits
        // past the window count as stray.
        const std::uint32_t stray = window_masks::stray_bytes(window.digits, window.spaces, window.signs) |
                                    (window.digits & (window.digits << 1) & (window.digits << 2));  // a third digit
        std::uint32_t ends = window_masks::number_ends(window.digits, window.spaces, stray);
        if (ends == 0) break;
        unsigned last = 0;
        while (ends != 0 && done < out.size()) {
            last = static_cast<unsigned>(std::countr_zero(ends));
            out[done++] = window.values[last];
            ends &= ends - 1;
        }
        q += last + 1;
        // On only if nothing stray came before the window's last three
        // bytes, which a number cut by the window's end may hold.
        constexpr std::uint32_t body = (std::uint32_t{1} << (width - 3)) - 1;
        if ((stray & body) != 0 || done == out.size()) break;
    }
    return {q, done};  // the separator is left, as a stream leaves it
}

template <class Kernel>
path_result block_paths<Kernel>::short_run(const char* p, std::span<std::int32_t> out) const noexcept {
    // Without the whitespace loop or the checks for long or failed numbers:
    // anything else ends the run and is left to the general path. It starts
    // only 32 bytes or more before the sentinel, where a run pays for its
    // set-up: a speed setting, not a bound (its loads go through readable()
    // like every path's).
    if (end_ - p < 32) return {p, 0};
    const char* q = p;
    const char* const last_start = end_ - 32;
    // A pointer and its end, not a count: one register fewer in the loop.
    std::int32_t* cell = out.data();
    std::int32_t* const cells_end = cell + out.size();
    while (cell != cells_end && q <= last_start) {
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
        if (detail::store(magnitude, negative, *cell) != scan_status::ok) break;
        ++cell;
        q += length + 1;
    }
    const auto done = static_cast<std::size_t>(cell - out.data());
    return done == 0 ? path_result{p, 0} : path_result{q - 1, done};  // the last separator left
}

template <class Kernel>
path_result block_paths<Kernel>::general_in_block(const char* const p, std::int32_t& value,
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
        if (last == end_) return {p, 0};
        status = detail::store_long(p + sign, last, negative, value);
        return {last, 1};
    }
    if (last == end_) [[unlikely]]
        return {p, 0};
    const char* const digits = p + sign;
    const auto count = static_cast<unsigned>(last - digits);
    if (count == 0) {
        value = 0;
        status = scan_status::no_digits;
        return {last, 1};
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
    return {last, 1};
}

// int_scanner::scan_into() on Kernel.
template <class Kernel>
scan_many_result scan_into_with(block_reader& in, std::span<std::int32_t> out) noexcept {
    std::size_t i = 0;
    while (i < out.size()) {
        // In one block, whose bounds stay in registers, until a number may
        // go on past its end.
        const block_paths<Kernel> block(in.begin(), in.end());
        const char* p = in.position();
        while (i < out.size()) {
            while (detail::is_space(block.template byte_at<0>(p))) ++p;
            const std::span<std::int32_t> unfilled = out.subspan(i);
            // One-digit cells (0/1 grids) and numbers of one or two digits
            // with a sign or two digits without (small-valued grids) are
            // told apart by whether p[1] is a digit; ten-digit values pay that
            // compare and the short-number run's test of the byte after two
            // digits. The runs first: each reads clean cells or none.
            path_result got = detail::is_digit(block.template byte_at<1>(p)) ? block.short_numbers_run(p, unfilled)
                                                                             : block.one_digit_run(p, unfilled);
            if (got.count == 0)
                got = Kernel::ten_digit_runs(block.template readable<Kernel::widest_read>(p), block.end(),
                                             unfilled.data(), unfilled.size());
            if (got.count == 0) got = block.short_run(p, unfilled);
            if (got.count != 0) {
                p = got.ptr;
                i += got.count;
                continue;
            }
            // Then any one number, which may fail.
            scan_status status{};
            got = block.general_in_block(p, unfilled[0], status);
            if (got.count == 0) [[unlikely]]
                break;
            p = got.ptr;
            if (status != scan_status::ok) [[unlikely]] {
                in.move_to(p);
                return {i, status};
            }
            ++i;
        }
        in.move_to(p);
        if (i == out.size()) break;
        // A number that may go on past the block, a byte at a time.
        if (const scan_status status = in.number_across_blocks(out[i]); status != scan_status::ok) [[unlikely]]
            return {i, status};
        ++i;
    }
    return {out.size(), scan_status::ok};
}

// int_scanner::scan_bits() on Kernel.
template <class Kernel>
std::size_t scan_bits_with(block_reader& in, std::span<std::uint64_t> words, std::size_t count) noexcept {
    assert(words.size() >= (count + 63) / 64);
    const block_paths<Kernel> block(in.begin(), in.end());
    bit_writer out(words.data());
    const char* p = in.position();  // after the last cell read: the whitespace after it is the next cell's
    std::size_t k = 0;
    while (k < count) {
        const char* start = p;
        while (detail::is_space(block.template byte_at<0>(start))) ++start;
        // As in one_digit_run: a test covers the last separator, and none
        // passes the sentinel, which is neither digit nor whitespace.
        const path_result run = block.bit_cell_runs(typename Kernel::bit_cell_steps{}, start, out, count - k, 0);
        if (run.count != 0) {
            k += run.count;
            p = run.ptr - 1;  // the last separator is left, as a stream leaves it
            continue;
        }
        // One cell, its separator inside the block (the sentinel is not
        // whitespace).
        const auto first = block.template byte_at<0>(start);
        if ((first | 1U) != '1' || !detail::is_space(block.template byte_at<1>(start))) break;
        out.put(first & 1U, 1);
        ++k;
        p = start + 1;
    }
    in.move_to(p);
    out.flush();
    return k;
}

}  // namespace gridsim::paths
