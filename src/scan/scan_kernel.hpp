// The scanner's kernels: one algorithm (scan_paths.hpp) over the primitives
// of each instruction set (kernel_steps.hpp). One table (scan_kernel.cpp)
// lists them, from the plainest to the widest, a row built from each
// kernel's type: name, target, entry points. The default build carries
// every kernel its target can have and picks the widest the processor
// runs, once; tests and the fuzzer run every one. Nothing outside the
// library chooses: the program has no configuration.
#pragma once

#include "scan/scan_result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace gridsim {

class block_reader;

// A row of the kernel table.
class scan_kernel {
public:
    constexpr explicit scan_kernel(std::uint8_t row) noexcept : row_(row) {}
    [[nodiscard]] constexpr std::uint8_t row() const noexcept { return row_; }
    friend constexpr bool operator==(scan_kernel, scan_kernel) noexcept = default;

private:
    std::uint8_t row_;
};

struct kernel_entry {
    std::string_view name;
    // The extensions it needs beyond the build's (cpu_features.hpp).
    std::string_view target;
    // int_scanner's scan_into() and scan_bits() on this kernel.
    scan_many_result (*scan_into)(block_reader& in, std::span<std::int32_t> out) noexcept;
    std::size_t (*scan_bits)(block_reader& in, std::span<std::uint64_t> words, std::size_t count) noexcept;
};

const kernel_entry& entry_of(scan_kernel kernel) noexcept;

std::string_view name(scan_kernel kernel) noexcept;

// Built into this program, from the plainest to the widest.
std::vector<scan_kernel> built_kernels();

// Whether this processor and its operating system run the kernel.
bool runs_here(scan_kernel kernel) noexcept;

// Built and run here, from the plainest to the widest: what tests and the
// fuzzer run every case on.
std::vector<scan_kernel> runnable_kernels();

// The widest kernel that is built and runs here (for aarch64, the one the
// instruction counts chose: docs/design.md), found once.
scan_kernel widest_kernel() noexcept;

}  // namespace gridsim
