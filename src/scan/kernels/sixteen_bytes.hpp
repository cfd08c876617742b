// A kernel of sixteen-byte registers, from an instruction set's parts
// (generic/steps.inc): the sse2 and neon kernels are this over their own.
#pragma once

#include "scan/kernel_steps.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/short_numbers.hpp"

#include <cstddef>
#include <string_view>

namespace gridsim {

template <class Parts>
struct sixteen_byte_kernel : scalar_kernel {
    static constexpr std::string_view name = Parts::name;
    static constexpr std::string_view target = Parts::target;
    static constexpr std::size_t widest_read = 16;
    using target_code = typename Parts::code;

    // Its own tests first, then the scalar kernel's four-cell ones.
    using single_digit_steps = steps<typename Parts::one_digit_step, four_single_digits>;
    using bit_cell_steps = steps<typename Parts::template bit_step<1>, four_bit_cells>;
    static constexpr unsigned window_width = 16;
    static void classify_short_numbers(const char* p, short_numbers& window) noexcept { Parts::classify(p, window); }
    static unsigned token_length(const char* q, unsigned sign) noexcept { return Parts::length_of_token(q, sign); }
};

}  // namespace gridsim
