// A kernel of sixteen-byte registers, written once over an instruction
// set's five primitives: the sse2 and neon kernels are this over their own.
//
// An instruction set I has:
//   I::bytes                                  a register of sixteen bytes
//   I::load(p)                                sixteen bytes from p
//   I::eight_single_digits(bytes, out)        eight one-digit cells, each with one
//                                             whitespace byte after it, to out[0..8)
//   I::eight_bit_cells(bytes, bits)           the same for '0' and '1', to bits 0..7
//   I::classify_short_numbers(p, window)      short_numbers.hpp, for sixteen bytes
//   I::non_digits(bytes)                      bit i set where byte i is no digit
// each test storing nothing and returning false where the bytes do not fit.
#pragma once

#include "scan/kernel_steps.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/short_numbers.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace gridsim {

template <class Isa>
struct sixteen_byte_kernel : scalar_kernel {
    struct eight_single_digits {
        static constexpr std::size_t bytes = 16, cells = 8, loads = 1;
        static bool read(const char* p, std::int32_t* out) noexcept {
            return Isa::eight_single_digits(Isa::load(p), out);
        }
    };
    struct eight_bit_cells {
        static constexpr std::size_t bytes = 16, cells = 8, loads = 1;
        static bool read(const char* p, std::uint64_t& bits) noexcept {
            unsigned eight = 0;
            if (!Isa::eight_bit_cells(Isa::load(p), eight)) return false;
            bits = eight;
            return true;
        }
    };
    // Its own tests first, then the scalar kernel's four-cell ones.
    using single_digit_steps = steps<eight_single_digits, four_single_digits>;
    using bit_cell_steps = steps<eight_bit_cells, four_bit_cells>;

    static constexpr unsigned window_width = 16;
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept {
        Isa::classify_short_numbers(p, window);
    }

    // One mask for all sixteen bytes; bit 16 stops a longer run there.
    static unsigned token_length(const char* q, unsigned sign) noexcept {
        return static_cast<unsigned>(std::countr_zero((Isa::non_digits(Isa::load(q)) & ~sign) | 0x10000U));
    }
};

}  // namespace gridsim
