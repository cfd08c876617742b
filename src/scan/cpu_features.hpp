// Whether this processor, and its operating system, run the instruction
// set extensions of a kernel's target: the one list a kernel writes, as
// gnu::target spells it ("avx2,bmi2"), read both by the compiler and here.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace gridsim {

// The extensions runs_target() knows: those some kernel's target names.
inline constexpr std::array<std::string_view, 9> known_features = {
    "avx2", "avx512f", "avx512bw", "avx512vl", "avx512vbmi", "avx512vbmi2", "bmi", "bmi2", "popcnt"};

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

// Whether every extension of `target` is known: the kernel table checks
// each kernel's at compile time.
constexpr bool knows_every_feature(std::string_view target) noexcept {
    return every_feature(target, [](std::string_view feature) {
        for (const std::string_view name : known_features)
            if (name == feature) return true;
        return false;
    });
}

// Whether every extension of `target` runs here, the registers' support by
// the operating system included; "" runs everywhere.
bool runs_target(std::string_view target) noexcept;

}  // namespace gridsim
