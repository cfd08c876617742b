// Eight bytes at a time in a 64-bit register (SIMD within a register): plain
// integer arithmetic, the scanner's kernel on every target without a vector
// kernel (and on any built with -DGRIDSIM_SIMD=OFF), and the narrowest
// tests of every other kernel.
#pragma once

#include "scan/byte_classes.hpp"
#include "scan/kernel_steps.hpp"
#include "scan/words.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridsim::swar {

// True when bytes 0, 2, 4, 6 are digits and bytes 1, 3, 5, 7 whitespace
// (' ', '\t', '\n', '\v', '\f', '\r'): four one-digit numbers, each with its
// separator, the shape of every 0/1 and 0-9 grid.
constexpr bool four_single_digits(std::uint64_t w) noexcept {
    constexpr std::uint64_t lanes = 0x00ff00ff00ff00ffULL;  // one byte in each 16-bit lane
    constexpr auto each_lane = [](unsigned v) { return 0x0001000100010001ULL * v; };
    constexpr std::uint64_t bit8 = each_lane(0x100);
    const std::uint64_t even = (w & lanes) ^ each_lane('0');
    const bool digits = ((even + each_lane(0x80 - 10)) & 0xff80ff80ff80ff80ULL) == 0;
    const std::uint64_t odd = (w >> 8) & lanes;
    // Bit 8 set iff odd is at least the run's first, or past its last.
    const std::uint64_t in_or_past = odd + each_lane(0x100 - gridsim::detail::whitespace_run_first);
    const std::uint64_t past = odd + each_lane(0x100 - gridsim::detail::whitespace_run_last - 1);
    // Bit 8 set iff odd is not the lone whitespace byte.
    const std::uint64_t not_lone = (odd ^ each_lane(gridsim::detail::whitespace_lone)) + each_lane(0xff);
    const std::uint64_t space = (in_or_past & ~past) | ~not_lone;
    return digits && (space & bit8) == bit8;
}

// True when bytes 0, 2, 4, 6 are '0' or '1' and bytes 1, 3, 5, 7
// whitespace: four cells of a 0/1 grid, whose values go to bits 0..3 of
// `bits`.
constexpr bool four_bit_cells(std::uint64_t w, unsigned& bits) noexcept {
    constexpr std::uint64_t low_bits = 0x0001000100010001ULL;  // bit 0 of each even byte
    if (((w & 0x00ff00ff00ff00ffULL & ~low_bits) != 0x0030003000300030ULL) || !four_single_digits(w)) return false;
    // Bits 0, 16, 32 and 48 to 48..51: the products land on distinct bits,
    // so nothing carries into those four.
    bits = static_cast<unsigned>((((w & low_bits) * 0x0001000200040008ULL) >> 48) & 0xf);
    return true;
}

}  // namespace gridsim::swar

namespace gridsim {

// The kernel of every target: 64-bit words, four cells a test.
struct scalar_kernel {
    static constexpr std::string_view name = "scalar";
    static constexpr std::string_view target{};     // none
    static constexpr std::size_t widest_read = 16;  // token_length()
    using target_code = as_built_code;

    struct four_single_digits {
        static constexpr std::size_t bytes = 8, cells = 4, loads = 1;
        static bool read(const char* p, std::int32_t* out) noexcept {
            const std::uint64_t w = swar::load8(p);
            if (!swar::four_single_digits(w)) return false;
            for (std::size_t k = 0; k < 4; ++k) out[k] = static_cast<std::int32_t>(((w >> (16 * k)) & 0xff) - '0');
            return true;
        }
    };
    struct four_bit_cells {
        static constexpr std::size_t bytes = 8, cells = 4, loads = 1;
        static bool read(const char* p, std::uint64_t& bits) noexcept {
            unsigned four = 0;
            if (!swar::four_bit_cells(swar::load8(p), four)) return false;
            bits = four;
            return true;
        }
    };
    using single_digit_steps = steps<four_single_digits>;
    using bit_cell_steps = steps<four_bit_cells>;

    // No windows: the scanner reads a cell of two digits at a time.
    static constexpr unsigned window_width = 0;
    static constexpr bool windows_out_of_line = false;

    // Two words, and no branch on the length but which word ends it.
    static unsigned token_length(const char* q, unsigned sign) noexcept {
        const std::uint64_t head_ends = swar::non_digits(swar::load8(q)) & ~(std::uint64_t{sign} << 7);
        const std::uint64_t tail_ends = swar::non_digits(swar::load8(q + 8));
        return head_ends != 0   ? swar::first_marked_byte(head_ends)
               : tail_ends != 0 ? 8 + swar::first_marked_byte(tail_ends)
                                : 16;
    }

    static path_result ten_digit_runs(const char* p, const char*, std::int32_t*, std::size_t) noexcept {
        return {p, 0};
    }
};

}  // namespace gridsim
