// What a kernel is: a type that supplies the scanner's primitives over its
// own register width. int_scanner's paths are written once over them; the
// kernel table (scan_kernel.cpp) lists the kernels.
//
// A kernel type K has:
//   K::single_digit_steps   steps<...>, widest first: tests of a run of
//                           one-digit cells, each followed by one
//                           whitespace byte. A step S reads S::bytes bytes
//                           (readable from p) and, when they are S::cells
//                           such cells, stores their values and returns
//                           true: S::read(p, out).
//   K::bit_cell_steps       steps<...>, widest first: the same for cells of
//                           '0' or '1', to bits: S::read(p, bits). A step
//                           of S::loads loads of S::bytes / S::loads bytes
//                           each needs every load to start at or before
//                           the sentinel.
//   K::window_width         the bytes K::classify_short_numbers(p, window)
//                           classifies (short_numbers.hpp), or 0 where the
//                           kernel has no windows (a cell of two digits at
//                           a time, then). K::windows_out_of_line: the
//                           window loop is that of K::window_kernel, kept
//                           out of line (scan_kernel.cpp).
//   K::token_length(q, s)   where the digits from q[s] end, at most 16 on.
//   K::wide_numbers(...)    runs of numbers of up to ten digits, as
//                           avx512::wide_numbers; {p, 0} where it has none.
// Kernels build on one another by inheritance: a kernel takes what it does
// not replace from the one it derives from, down to the scalar kernel.
#pragma once

#include <cstddef>

namespace gridsim {

template <class... Steps>
struct steps {};

// What K::wide_numbers() read: `count` cells, and the position after the
// last one (its separator).
struct wide_run {
    const char* end;
    std::size_t count;
};

}  // namespace gridsim
