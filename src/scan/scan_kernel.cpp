// The kernel table. Adding a kernel is its header and its row here; a
// kernel whose instructions the build does not assume everywhere (AVX2,
// AVX-512) also has its entry points here, compiled for its target with
// every path flattened into them, so that nothing else needs the processor
// to have those instructions.
#include "scan/scan_kernel.hpp"

#include "scan/int_scanner.hpp"
#include "scan/kernels/avx2.hpp"
#include "scan/kernels/avx512.hpp"
#include "scan/kernels/neon.hpp"
#include "scan/kernels/sse2.hpp"
#include "scan/kernels/swar.hpp"

#include <array>

namespace gridsim {
namespace {

template <class Kernel>
scan_many_result scan_into_on(int_scanner& scanner, std::span<std::int32_t> out) noexcept {
    return scanner.scan_into_with<Kernel>(out);
}
template <class Kernel>
std::size_t scan_bits_on(int_scanner& scanner, std::span<std::uint64_t> words, std::size_t count) noexcept {
    return scanner.scan_bits_with<Kernel>(words, count);
}

bool always() noexcept { return true; }

}  // namespace

#if GRIDSIM_HAS_AVX2
template <>
[[gnu::target("avx2"), gnu::flatten, gnu::noinline]] int_scanner::run_end
int_scanner::short_number_windows_out_of_line<avx2_kernel>(const char* p, std::span<std::int32_t> out,
                                                           std::size_t i) const noexcept {
    return short_number_windows<avx2_kernel>(p, out, i);
}

namespace {
// Checks the operating system's support for the wide registers too.
bool avx2_runs_here() noexcept { return __builtin_cpu_supports("avx2") != 0; }
[[gnu::target("avx2"), gnu::flatten]] scan_many_result scan_into_avx2(int_scanner& scanner,
                                                                      std::span<std::int32_t> out) noexcept {
    return scanner.scan_into_with<avx2_kernel>(out);
}
[[gnu::target("avx2"), gnu::flatten]] std::size_t scan_bits_avx2(int_scanner& scanner, std::span<std::uint64_t> words,
                                                                 std::size_t count) noexcept {
    return scanner.scan_bits_with<avx2_kernel>(words, count);
}

// Each extension its target names (avx512.hpp), the 64-byte registers'
// support by the operating system included.
bool avx512_runs_here() noexcept {
    return avx2_runs_here() && __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
           __builtin_cpu_supports("avx512vl") != 0 && __builtin_cpu_supports("avx512vbmi") != 0 &&
           __builtin_cpu_supports("avx512vbmi2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
           __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0;
}
[[gnu::target(GRIDSIM_AVX512_TARGET), gnu::flatten]] scan_many_result
scan_into_avx512(int_scanner& scanner, std::span<std::int32_t> out) noexcept {
    return scanner.scan_into_with<avx512_kernel>(out);
}
}  // namespace
#endif

namespace {

constexpr auto table = std::to_array<kernel_entry>({
    {"scalar", always, scan_into_on<scalar_kernel>, scan_bits_on<scalar_kernel>},
#if GRIDSIM_HAS_SSE2
        {"sse2", always, scan_into_on<sse2_kernel>, scan_bits_on<sse2_kernel>},
#endif
#if GRIDSIM_HAS_AVX2
        {"avx2", avx2_runs_here, scan_into_avx2, scan_bits_avx2},
        // Its 0/1 cells are avx2's.
        {"avx512", avx512_runs_here, scan_into_avx512, scan_bits_avx2},
#endif
#if GRIDSIM_HAS_NEON
        {"neon", always, scan_into_on<neon_kernel>, scan_bits_on<neon_kernel>},
#endif
});

}  // namespace

const kernel_entry& entry_of(scan_kernel kernel) noexcept { return table[kernel.row()]; }

std::string_view name(scan_kernel kernel) noexcept { return entry_of(kernel).name; }

std::vector<scan_kernel> built_kernels() {
    std::vector<scan_kernel> kernels;
    for (std::size_t row = 0; row < table.size(); ++row) kernels.emplace_back(static_cast<std::uint8_t>(row));
    return kernels;
}

bool runs_here(scan_kernel kernel) noexcept { return kernel.row() < table.size() && entry_of(kernel).runs_here(); }

std::vector<scan_kernel> runnable_kernels() {
    std::vector<scan_kernel> kernels = built_kernels();
    std::erase_if(kernels, [](scan_kernel kernel) { return !runs_here(kernel); });
    return kernels;
}

scan_kernel widest_kernel() noexcept {
    static const scan_kernel widest = [] {
        auto row = static_cast<std::uint8_t>(table.size() - 1);
        while (row > 0 && !table[row].runs_here()) --row;
        return scan_kernel(row);
    }();
    return widest;
}

}  // namespace gridsim
