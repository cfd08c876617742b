// The scanner's kernels: one algorithm (int_scanner's paths) over byte
// tests of different widths. The default build carries every kernel its
// target can have and picks the widest the processor runs, once; tests ask
// for each by name. Nothing outside the library chooses: the program has no
// configuration.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gridsim {

enum class scan_kernel : std::uint8_t {
    scalar,  // 64-bit words (swar.hpp): every target
    sse2,    // sixteen bytes (sse2.hpp): every x86-64
    avx2,    // thirty-two bytes for runs of one-digit cells (avx2.hpp)
    avx512,  // avx2's, and sixty-four bytes for runs of long numbers (avx512.hpp)
};

std::string_view name(scan_kernel kernel) noexcept;

// Built into this program, from the plainest to the widest.
std::vector<scan_kernel> built_kernels();

// Whether this processor (and its operating system) runs `kernel`.
bool runs_here(scan_kernel kernel) noexcept;

// Built and run here, from the plainest to the widest: what tests and the
// fuzzer run every case on.
std::vector<scan_kernel> runnable_kernels();

// The widest kernel that is built and runs here, found once.
scan_kernel widest_kernel() noexcept;

}  // namespace gridsim
