#include "scan/cpu_features.hpp"

namespace gridsim {
namespace {

// __builtin_cpu_supports takes only a literal, hence one line a name. It
// checks the operating system's support for the wide registers too.
bool supported(std::string_view feature) noexcept {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    if (feature == "avx2") return __builtin_cpu_supports("avx2") != 0;
    if (feature == "avx512f") return __builtin_cpu_supports("avx512f") != 0;
    if (feature == "avx512bw") return __builtin_cpu_supports("avx512bw") != 0;
    if (feature == "avx512vl") return __builtin_cpu_supports("avx512vl") != 0;
    if (feature == "avx512vbmi") return __builtin_cpu_supports("avx512vbmi") != 0;
    if (feature == "avx512vbmi2") return __builtin_cpu_supports("avx512vbmi2") != 0;
    if (feature == "bmi") return __builtin_cpu_supports("bmi") != 0;
    if (feature == "bmi2") return __builtin_cpu_supports("bmi2") != 0;
    if (feature == "popcnt") return __builtin_cpu_supports("popcnt") != 0;
#endif
    static_cast<void>(feature);
    return false;
}

}  // namespace

bool runs_target(std::string_view target) noexcept { return every_feature(target, supported); }

}  // namespace gridsim
