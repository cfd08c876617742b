// What a kernel is: a type that supplies the scanner's primitives over its
// own register width. The paths (scan_paths.hpp) are written once over
// them; the kernel table (scan_kernel.cpp) builds one row from each type.
//
// A kernel type K has:
//   K::name                 what tests and the docs call it
//   K::target               the instruction set extensions it needs beyond
//                           what the build assumes, as gnu::target spells
//                           them ("" for none): the table's run-time check
//                           reads the same string (cpu_features.hpp)
//   K::widest_read          the bytes it may read from a position at or
//                           before the block's sentinel; the table checks
//                           it against the block's padding
//   K::target_code          run(f): f compiled for K::target, every call
//                           under it inlined (generic/common.inc)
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
//                           out of line for that kernel's target.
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

// How far a path got, the one shape every path and kernel run reports:
// `count` cells stored from the first it was given and `ptr` just past the
// last of them (its separator left, as a stream leaves it), or `ptr` where
// it started and a count of 0 when it read nothing. Two words, returned in
// registers.
struct path_result {
    const char* ptr;
    std::size_t count;
};

// What a kernel's header names its type where the build cannot have it
// (another processor, -DGRIDSIM_SIMD=OFF): the table leaves it out.
struct not_built_kernel {};

// For the kernels of the build's own target: f as it is, inlined where the
// compiler sees fit.
struct as_built_code {
    template <class F>
    static auto run(F f) noexcept {
        return f();
    }
};

}  // namespace gridsim
