#include "scan/scan_kernel.hpp"

#include "scan/kernels/avx2.hpp"
#include "scan/kernels/avx512.hpp"
#include "scan/kernels/sse2.hpp"

namespace gridsim {

std::string_view name(scan_kernel kernel) noexcept {
    switch (kernel) {
    case scan_kernel::scalar: return "scalar";
    case scan_kernel::sse2: return "sse2";
    case scan_kernel::avx2: return "avx2";
    case scan_kernel::avx512: return "avx512";
    }
    return "?";
}

std::vector<scan_kernel> built_kernels() {
    std::vector<scan_kernel> kernels{scan_kernel::scalar};
    if constexpr (sse2::has_sse2) kernels.push_back(scan_kernel::sse2);
    if constexpr (avx2::has_avx2) kernels.push_back(scan_kernel::avx2);
    if constexpr (avx512::has_avx512) kernels.push_back(scan_kernel::avx512);
    return kernels;
}

bool runs_here(scan_kernel kernel) noexcept {
    switch (kernel) {
    case scan_kernel::scalar: return true;
    case scan_kernel::sse2: return sse2::has_sse2;
    case scan_kernel::avx2:
#if GRIDSIM_HAS_AVX2
        // Checks the operating system's support for the wide registers too.
        return __builtin_cpu_supports("avx2") != 0;
#else
        return false;
#endif
    case scan_kernel::avx512:
#if GRIDSIM_HAS_AVX512
        // Each extension its target names (avx512.hpp), the 64-byte
        // registers' support by the operating system included.
        return runs_here(scan_kernel::avx2) && __builtin_cpu_supports("avx512f") != 0 &&
               __builtin_cpu_supports("avx512bw") != 0 && __builtin_cpu_supports("avx512vl") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0 &&
               __builtin_cpu_supports("bmi") != 0 && __builtin_cpu_supports("bmi2") != 0 &&
               __builtin_cpu_supports("popcnt") != 0;
#else
        return false;
#endif
    }
    return false;
}

std::vector<scan_kernel> runnable_kernels() {
    std::vector<scan_kernel> kernels = built_kernels();
    std::erase_if(kernels, [](scan_kernel kernel) { return !runs_here(kernel); });
    return kernels;
}

scan_kernel widest_kernel() noexcept {
    static const scan_kernel widest = runs_here(scan_kernel::avx512) ? scan_kernel::avx512
                                      : runs_here(scan_kernel::avx2) ? scan_kernel::avx2
                                      : runs_here(scan_kernel::sse2) ? scan_kernel::sse2
                                                                     : scan_kernel::scalar;
    return widest;
}

}  // namespace gridsim
