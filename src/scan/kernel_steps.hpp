// What a kernel is: a type that supplies the scanner's primitives over its
// own register width. The paths (scan_paths.hpp) are written once over
// them; the kernel table (scan_kernel.cpp) builds one row from each type.
//
// What a kernel type provides is the concept kernel_type below, which the
// table checks for each kernel: one lacking a step, or giving one of
// another shape, does not compile, and the error names the step.
// Kernels build on one another by inheritance: a kernel takes what it does
// not replace from the one it derives from, down to the scalar kernel.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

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

struct short_numbers;

// A step of single_digit_steps: S::bytes bytes, readable from p, that when
// they are S::cells one-digit cells, each followed by one whitespace byte,
// S::read(p, out) stores the values of and returns true.
template <class S>
concept single_digit_step = requires(const char* p, std::int32_t* out) {
    { S::bytes } -> std::convertible_to<std::size_t>;
    { S::cells } -> std::convertible_to<std::size_t>;
    { S::read(p, out) }
    noexcept->std::same_as<bool>;
};

// A step of bit_cell_steps: the same for cells of '0' or '1', to bits,
// in S::loads loads of S::bytes / S::loads bytes, each of which must start
// at or before the sentinel.
template <class S>
concept bit_cell_step = requires(const char* p, std::uint64_t& bits) {
    { S::bytes } -> std::convertible_to<std::size_t>;
    { S::cells } -> std::convertible_to<std::size_t>;
    { S::loads } -> std::convertible_to<std::size_t>;
    { S::read(p, bits) }
    noexcept->std::same_as<bool>;
};

template <class... S>
requires(single_digit_step<S>&&...) void takes_single_digit_steps(steps<S...>);
template <class... S>
requires(bit_cell_step<S>&&...) void takes_bit_cell_steps(steps<S...>);

// A kernel's windows: K::classify_short_numbers(p, window) classifies the
// K::window_width bytes from p (short_numbers.hpp).
template <class K>
concept short_number_windows = requires(const char* p, short_numbers& window) {
    { K::classify_short_numbers(p, window) }
    noexcept;
};

template <class K>
concept kernel_type = requires(const char* p, const char* sentinel, std::int32_t* out, std::size_t capacity,
                               unsigned sign) {
    // What tests and the docs call it.
    { K::name } -> std::convertible_to<std::string_view>;
    // The extensions it needs beyond what the build assumes, as gnu::target
    // spells them ("" for none); the table checks each against
    // cpu_features.hpp's, which the run-time check reads.
    { K::target } -> std::convertible_to<std::string_view>;
    // The bytes it may read from a position at or before the block's
    // sentinel; the table checks it against the block's padding.
    { K::widest_read } -> std::convertible_to<std::size_t>;
    // run(f): f compiled for K::target, every call under it inlined
    // (generic/common.inc).
    {
        K::target_code::run([] { return 0; })
    }
    noexcept->std::same_as<int>;
    // steps<...> of the steps above, widest first.
    takes_single_digit_steps(typename K::single_digit_steps{});
    takes_bit_cell_steps(typename K::bit_cell_steps{});
    // Where the digits from p[sign] end, at most 16 on.
    { K::token_length(p, sign) }
    noexcept->std::same_as<unsigned>;
    // Runs of numbers of up to ten digits, at most `capacity` of them to `out`,
    // none past the block's sentinel, as avx512::ten_digit_runs; {p, 0} where
    // it has none.
    { K::ten_digit_runs(p, sentinel, out, capacity) }
    noexcept->std::same_as<path_result>;
    // The bytes a window classifies, or 0 where the kernel has no windows
    // (a cell of two digits at a time, then).
    { K::window_width } -> std::convertible_to<unsigned>;
    requires K::window_width == 0 || short_number_windows<K>;
    // Whether the window loop is that of K::window_kernel, kept out of line
    // for that kernel's target.
    { K::windows_out_of_line } -> std::convertible_to<bool>;
    requires !K::windows_out_of_line || requires { typename K::window_kernel; };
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
