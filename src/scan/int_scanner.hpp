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
#include "scan/kernels/avx2.hpp"
#include "scan/kernels/avx512.hpp"
#include "scan/kernels/sse2.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/scan_kernel.hpp"
#include "scan/window_masks.hpp"

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gridsim {

enum class scan_status : std::uint8_t { ok, out_of_range, no_digits, end_of_input, read_error };

struct scan_result {
    scan_status status;
    constexpr explicit operator bool() const noexcept { return status == scan_status::ok; }
};

// What scan_into() did: `count` numbers read cleanly, then `status` for the
// scan that stopped it (ok when the span was filled).
struct scan_many_result {
    std::size_t count;
    scan_status status;
    constexpr explicit operator bool() const noexcept { return status == scan_status::ok; }
};

class int_scanner {
public:
    // 64 KiB measured faster than 256 KiB and than 16 KiB (README, measured
    // choices).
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

    // Bytes consumed by all scan() calls so far.
    [[nodiscard]] std::uint64_t consumed() const noexcept {
        return consumed_before_block_ + static_cast<std::uint64_t>(pos_ - block_.get());
    }
    [[nodiscard]] std::size_t block_size() const noexcept { return block_size_; }
    [[nodiscard]] scan_kernel kernel() const noexcept { return kernel_; }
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

    // scan_into() for one kernel; the avx2 one is compiled for AVX2.
    template <class Kernel>
    scan_many_result scan_into_with(std::span<std::int32_t> out) noexcept;
    scan_many_result scan_into_avx2(std::span<std::int32_t> out) noexcept;
    scan_many_result scan_into_avx512(std::span<std::int32_t> out) noexcept;
    template <class Kernel>
    std::size_t scan_bits_with(std::span<std::uint64_t> words, std::size_t count) noexcept;
    std::size_t scan_bits_avx2(std::span<std::uint64_t> words, std::size_t count) noexcept;

    // The paths of scan_into(). Each starts at p, at the first byte of a cell
    // (whitespace skipped, at or before the sentinel), with out[i] the next
    // cell to fill, and either reads one or more cells, moving i on and
    // returning the position after them (never past a cell's separator), or
    // returns p itself having stored nothing.

    // Needs p[1] not a digit. Runs of one-digit cells, each followed by one
    // whitespace byte, sixteen (AVX2), eight (SSE2) or four to a test; else
    // one such cell whose end is inside the block.
    template <class Kernel>
    const char* one_digit_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // Needs p[1] a digit. Numbers of one or two digits after an optional
    // sign, each followed by whitespace, as many as a window of 32 (avx2)
    // or 16 (sse2) bytes holds whole, stopping before anything else: a
    // third digit, a sign inside a number or without a digit after it, any
    // other byte, the sentinel. The scalar kernel reads one cell of two
    // unsigned digits whose end is inside the block.
    template <class Kernel>
    const char* short_numbers_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // Its windows, for each kernel; the avx2 one out of line, taking and
    // giving its position and cell index by value: inlined into
    // scan_into_avx2 it made int2000, whose cells never get this far, 1.1x
    // slower (README, measured choices).
    struct run_end {
        const char* p;
        std::size_t i;
    };
    template <class Kernel>
    run_end short_number_windows(const char* p, std::span<std::int32_t> out, std::size_t i) const noexcept;
    run_end short_number_windows_avx2(const char* p, std::span<std::int32_t> out, std::size_t i) const noexcept;
    const char* two_digit_cell(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept;
    // The avx512 kernel's wide runs come next (avx512::wide_numbers, which
    // has the same contract): numbers of up to ten digits with an optional
    // sign, each followed by whitespace, eight to a 64-byte window, up to
    // anything else.
    // Numbers of up to ten digits with an optional sign, each followed by one
    // whitespace byte, starting at least 32 bytes before the sentinel; stops
    // at anything else (one or two unsigned digits, long, clamped, odd).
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

// What each kernel's paths may use, beside the 64-bit words every one has.
struct scalar_kernel {
    static constexpr bool sse2 = false;
    static constexpr bool avx2 = false;
    static constexpr bool avx512 = false;
};
struct sse2_kernel {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = false;
    static constexpr bool avx512 = false;
};
struct avx2_kernel {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = true;
    static constexpr bool avx512 = false;
};
struct avx512_kernel {
    static constexpr bool sse2 = true;
    static constexpr bool avx2 = true;
    static constexpr bool avx512 = true;
};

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

// Where the digits that start at q[sign] end, as an offset from q, at most
// 16: from sixteen bytes loaded at q, so that the load waits for nothing,
// and with no branch on the length, which random cells vary most. Sixteen
// bytes from q are readable.
template <class Kernel>
unsigned token_length(const char* q, unsigned sign) noexcept {
    if constexpr (Kernel::sse2) {
        // One mask for all sixteen bytes; bit 16 stops a longer run there.
        return static_cast<unsigned>(std::countr_zero((sse2::non_digits(sse2::load16(q)) & ~sign) | 0x10000U));
    } else {
        const std::uint64_t head_ends = swar::non_digits(swar::load8(q)) & ~(std::uint64_t{sign} << 7);
        const std::uint64_t tail_ends = swar::non_digits(swar::load8(q + 8));
        return head_ends != 0   ? swar::first_marked_byte(head_ends)
               : tail_ends != 0 ? 8 + swar::first_marked_byte(tail_ends)
                                : 16;
    }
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
        const char* q = p;
        if constexpr (Kernel::avx2)
            while (out.size() - i >= 16 && avx2::sixteen_single_digits(readable<32>(q), &out[i])) {
                q += 32;
                i += 16;
            }
        if constexpr (Kernel::sse2)
            while (out.size() - i >= 8 && sse2::eight_single_digits(sse2::load16(readable<16>(q)), &out[i])) {
                q += 16;
                i += 8;
            }
        while (out.size() - i >= 4) {
            const std::uint64_t w = swar::load8(readable<8>(q));
            if (!swar::four_single_digits(w)) break;
            for (std::size_t k = 0; k < 4; ++k) out[i + k] = static_cast<std::int32_t>(((w >> (16 * k)) & 0xff) - '0');
            q += 8;
            i += 4;
        }
        if (q != p) return q - 1;  // the last separator is left, as a stream leaves it
    }
    if (!detail::is_digit(byte_at<0>(p)) || end_ - p <= 1) return p;
    out[i++] = byte_at<0>(p) - '0';
    return p + 1;
}

inline const char* int_scanner::two_digit_cell(const char* p, std::span<std::int32_t> out,
                                               std::size_t& i) const noexcept {
    if (detail::is_digit(byte_at<2>(p)) || !detail::is_digit(byte_at<0>(p)) || end_ - p <= 2) return p;
    out[i++] = (byte_at<0>(p) - '0') * 10 + (byte_at<1>(p) - '0');
    return p + 2;
}

template <class Kernel>
const char* int_scanner::short_numbers_run(const char* p, std::span<std::int32_t> out, std::size_t& i) const noexcept {
    if constexpr (!Kernel::sse2) {
        return two_digit_cell(p, out, i);
    } else {
        // Longer numbers pay only this test.
        if (detail::is_digit(detail::is_sign(byte_at<0>(p)) ? byte_at<3>(p) : byte_at<2>(p))) return p;
        run_end end{};
        if constexpr (Kernel::avx2)
            end = short_number_windows_avx2(p, out, i);
        else
            end = short_number_windows<Kernel>(p, out, i);
        i = end.i;
        return end.p;
    }
}

template <class Kernel>
int_scanner::run_end int_scanner::short_number_windows(const char* p, std::span<std::int32_t> out,
                                                       std::size_t i) const noexcept {
    constexpr unsigned width = Kernel::avx2 ? 32 : 16;
    // The next window starts at the separator after the last number read,
    // so its byte 0 is a cell's start as well.
    const char* q = p;
    for (;;) {
        short_numbers window;
        if constexpr (Kernel::avx2)
            avx2::classify_short_numbers(readable<32>(q), window);
        else
            sse2::classify_short_numbers(readable<16>(q), window);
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
        const unsigned length = detail::token_length<Kernel>(readable<16>(q), sign);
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
    const char* last = p + detail::token_length<Kernel>(readable<16>(p), sign);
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
        const char* q = start;
        unsigned bits = 0;
        if constexpr (Kernel::avx2) {
            std::uint64_t word = 0;
            while (count - k >= 64 && end_ - q >= 96 && avx2::sixty_four_bit_cells(readable_loads<32, 4>(q), word)) {
                out.put_word(word);
                q += 128;
                k += 64;
            }
            while (count - k >= 16 && avx2::sixteen_bit_cells(readable<32>(q), bits)) {
                out.put(bits, 16);
                q += 32;
                k += 16;
            }
        }
        if constexpr (Kernel::sse2)
            while (count - k >= 8 && sse2::eight_bit_cells(sse2::load16(readable<16>(q)), bits)) {
                out.put(bits, 8);
                q += 16;
                k += 8;
            }
        while (count - k >= 4 && swar::four_bit_cells(swar::load8(readable<8>(q)), bits)) {
            out.put(bits, 4);
            q += 8;
            k += 4;
        }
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
        if constexpr (Kernel::avx512) {
            const avx512::wide_run run = avx512::wide_numbers(readable<128>(p), end_, &out[i], out.size() - i);
            if (run.count != 0) {
                i += run.count;
                p = run.end;
                continue;
            }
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
