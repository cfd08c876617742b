// What the program believes the processor has, against what the operating
// system reports in /proc/cpuinfo: for every extension some kernel's target
// names, and for the kernel the program picks.
#include "scan/cpu_features.hpp"
#include "scan/scan_kernel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace gridsim {
namespace {

#if defined(__linux__) && defined(__x86_64__)
// The extensions a kernel's target names.
std::vector<std::string_view> target_features(scan_kernel kernel) {
    std::vector<std::string_view> names;
    every_feature(entry_of(kernel).target, [&](std::string_view name) {
        names.push_back(name);
        return true;
    });
    return names;
}

// The flags of the first processor listed in /proc/cpuinfo; empty when
// there is no such file.
std::set<std::string, std::less<>> cpuinfo_flags() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::string, std::less<>> flags;
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("flags", 0) != 0) continue;
        std::istringstream words(line.substr(line.find(':') + 1));
        for (std::string flag; words >> flag;) flags.insert(flag);
        break;
    }
    return flags;
}
#endif

TEST(cpu_features, agree_with_proc_cpuinfo_for_every_extension_a_kernel_needs) {
#if defined(__linux__) && defined(__x86_64__)
    const auto flags = cpuinfo_flags();
    ASSERT_FALSE(flags.empty()) << "no flags in /proc/cpuinfo";
    scan_kernel widest_listed = built_kernels().front();
    for (const scan_kernel kernel : built_kernels()) {
        bool every_one_listed = true;
        for (const std::string_view name : target_features(kernel)) {
            const cpu_feature* const feature = find_feature(name);
            ASSERT_NE(feature, nullptr) << name;
            const bool listed = flags.contains(feature->cpuinfo_name);
            EXPECT_EQ(has_feature(*feature), listed)
                << name << ": /proc/cpuinfo " << (listed ? "lists " : "does not list ") << feature->cpuinfo_name;
            every_one_listed = every_one_listed && listed;
        }
        if (every_one_listed) widest_listed = kernel;
    }
    EXPECT_EQ(name(widest_kernel()), name(widest_listed));
#else
    GTEST_SKIP() << "/proc/cpuinfo describes x86-64 processors on Linux only here";
#endif
}

}  // namespace
}  // namespace gridsim
