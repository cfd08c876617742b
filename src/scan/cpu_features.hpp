// The instruction set extensions a kernel's target may name, in one table:
// how gnu::target spells each (the kernels' target strings, checked
// against the table when the kernel table is compiled), where CPUID reports
// it, which register state the operating system must save for it, and how
// Linux's /proc/cpuinfo spells it (for the test that compares the two). The
// run-time check reads the table, so a name has one entry and nothing else.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace gridsim {

enum class cpuid_register : std::uint8_t { ebx, ecx };

// XCR0's bits for the registers an extension uses, which the operating
// system sets when it saves them on a context switch: SSE and AVX state for
// 256-bit registers, and the opmask and upper ZMM state too for AVX-512.
inline constexpr std::uint64_t ymm_state = 0x06;
inline constexpr std::uint64_t zmm_state = 0xe6;

struct cpu_feature {
    std::string_view name;          // as gnu::target spells it
    std::string_view cpuinfo_name;  // as the flags of /proc/cpuinfo spell it
    std::uint32_t leaf;             // CPUID leaf, subleaf 0
    cpuid_register reg;
    unsigned bit;
    std::uint64_t os_state;  // XCR0 bits it needs set; 0 for none
};

inline constexpr std::array<cpu_feature, 9> x86_features = {{
    {"avx2", "avx2", 7, cpuid_register::ebx, 5, ymm_state},
    {"avx512f", "avx512f", 7, cpuid_register::ebx, 16, zmm_state},
    {"avx512bw", "avx512bw", 7, cpuid_register::ebx, 30, zmm_state},
    {"avx512vl", "avx512vl", 7, cpuid_register::ebx, 31, zmm_state},
    {"avx512vbmi", "avx512vbmi", 7, cpuid_register::ecx, 1, zmm_state},
    {"avx512vbmi2", "avx512_vbmi2", 7, cpuid_register::ecx, 6, zmm_state},
    {"bmi", "bmi1", 7, cpuid_register::ebx, 3, 0},
    {"bmi2", "bmi2", 7, cpuid_register::ebx, 8, 0},
    {"popcnt", "popcnt", 1, cpuid_register::ecx, 23, 0},
}};

// The index of the entry named `name`, or x86_features.size(). An index,
// not a pointer: GCC's sanitizers make a pointer into the table unfit for
// a constant expression.
constexpr std::size_t feature_index(std::string_view name) noexcept {
    std::size_t k = 0;
    while (k < x86_features.size() && x86_features[k].name != name) ++k;
    return k;
}

// The entry named `name`, or nullptr.
inline const cpu_feature* find_feature(std::string_view name) noexcept {
    const std::size_t k = feature_index(name);
    return k < x86_features.size() ? &x86_features[k] : nullptr;
}

// Whether `test` holds for every comma-separated extension of `target`.
template <class Test>
constexpr bool every_feature(std::string_view target, Test test) noexcept {
    while (!target.empty()) {
        const std::size_t comma = target.find(',');
        if (!test(target.substr(0, comma))) return false;
        target = comma == std::string_view::npos ? std::string_view{} : target.substr(comma + 1);
    }
    return true;
}

// Whether every extension of `target` has an entry: the kernel table checks
// each kernel's at compile time.
constexpr bool knows_every_feature(std::string_view target) noexcept {
    return every_feature(target, [](std::string_view name) { return feature_index(name) < x86_features.size(); });
}

// Whether this processor has `feature` and its operating system saves the
// registers it uses; false off x86. Read once.
bool has_feature(const cpu_feature& feature) noexcept;

// Whether every extension of `target` runs here; "" runs everywhere.
bool runs_target(std::string_view target) noexcept;

}  // namespace gridsim
