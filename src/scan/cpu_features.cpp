#include "scan/cpu_features.hpp"

#include <algorithm>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#define GRIDSIM_READS_CPUID 1
#else
#define GRIDSIM_READS_CPUID 0
#endif

namespace gridsim {
namespace {

// What the table's checks read: CPUID's leaves 1 and 7 and XCR0, once.
struct processor {
    std::uint32_t leaf1_ecx = 0;
    std::uint32_t leaf7_ebx = 0;
    std::uint32_t leaf7_ecx = 0;
    std::uint64_t xcr0 = 0;
};

processor read_processor() noexcept {
    processor p;
#if GRIDSIM_READS_CPUID
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) != 0) p.leaf1_ecx = c;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        p.leaf7_ebx = b;
        p.leaf7_ecx = c;
    }
    // XGETBV exists only where the system has turned XSAVE on (OSXSAVE,
    // leaf 1's ECX bit 27); spelt out, as _xgetbv needs -mxsave.
    if ((p.leaf1_ecx >> 27 & 1) != 0) {
        std::uint32_t low = 0, high = 0;
        __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        p.xcr0 = std::uint64_t{high} << 32 | low;
    }
#endif
    return p;
}

// Every entry's bit is in a word read_processor() reads.
static_assert(std::all_of(x86_features.begin(), x86_features.end(), [](const cpu_feature& f) {
    return (f.leaf == 1 && f.reg == cpuid_register::ecx) || f.leaf == 7;
}));

}  // namespace

bool has_feature(const cpu_feature& feature) noexcept {
    static const processor here = read_processor();
    std::uint32_t bits = 0;
    if (feature.leaf == 1 && feature.reg == cpuid_register::ecx) bits = here.leaf1_ecx;
    if (feature.leaf == 7) bits = feature.reg == cpuid_register::ebx ? here.leaf7_ebx : here.leaf7_ecx;
    return (bits >> feature.bit & 1) != 0 && (here.xcr0 & feature.os_state) == feature.os_state;
}

bool runs_target(std::string_view target) noexcept {
    return every_feature(target, [](std::string_view name) {
        const cpu_feature* const feature = find_feature(name);
        return feature != nullptr && has_feature(*feature);
    });
}

}  // namespace gridsim
