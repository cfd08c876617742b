// The kernel table: one row for each kernel type, from the plainest to the
// widest, built from the type (kernel_steps.hpp). Adding a kernel is its
// header, its include here and its name in the list below.
#include "scan/scan_kernel.hpp"

#include "scan/block_reader.hpp"
#include "scan/cpu_features.hpp"
#include "scan/kernels/avx2.hpp"
#include "scan/kernels/avx512.hpp"
#include "scan/kernels/neon.hpp"
#include "scan/kernels/sse2.hpp"
#include "scan/kernels/swar.hpp"
#include "scan/scan_paths.hpp"
#include "scan/short_numbers.hpp"

#include <array>
#include <type_traits>

namespace gridsim {
namespace {

// Each entry point is entered through the kernel's target_code, so that
// the paths under it are compiled for the kernel's target.
template <class Kernel>
scan_many_result scan_into_on(block_reader& in, std::span<std::int32_t> out) noexcept {
    return Kernel::target_code::run([&] { return paths::scan_into_with<Kernel>(in, out); });
}
template <class Kernel>
std::size_t scan_bits_on(block_reader& in, std::span<std::uint64_t> words, std::size_t count) noexcept {
    return Kernel::target_code::run([&] { return paths::scan_bits_with<Kernel>(in, words, count); });
}

template <class Kernel>
constexpr bool built = !std::is_same_v<Kernel, not_built_kernel>;

template <class Kernel>
constexpr kernel_entry row_of() noexcept {
    static_assert(kernel_type<Kernel>, "a kernel has every step of kernel_type (kernel_steps.hpp)");
    static_assert(Kernel::widest_read <= block_reader::padding, "the block's padding must cover the kernel's loads");
    static_assert(Kernel::window_width <= 8 * sizeof(short_numbers::digits),
                  "a window's classes must fit short_numbers' masks");
    static_assert(knows_every_feature(Kernel::target), "every extension of the target needs an entry in x86_features");
    return {Kernel::name, Kernel::target, scan_into_on<Kernel>, scan_bits_on<Kernel>};
}

// Whether Kernel declares its own name and target rather than inheriting
// those of Other, a kernel it is built on, as it does unless it says them:
// a kernel without its own target would be picked on its base's extensions
// and run instructions the processor may not have.
template <class Kernel, class Other>
constexpr bool declared_apart() noexcept {
    if constexpr (std::is_same_v<Kernel, Other> || !built<Kernel> || !built<Other> || !std::is_base_of_v<Other, Kernel>)
        return true;
    else
        return &Kernel::name != &Other::name && &Kernel::target != &Other::target;
}
template <class Kernel, class... Kernels>
struct declares_its_own_name_and_target {
    static constexpr bool value = (declared_apart<Kernel, Kernels>() && ...);
};

// The rows of the kernels this build has, in the order given.
template <class... Kernels>
constexpr auto rows() noexcept {
    std::array<kernel_entry, (std::size_t{built<Kernels>} + ...)> table{};
    std::size_t row = 0;
    const auto add = [&]<class Kernel>() {
#ifndef GRIDSIM_SANITIZED  // GCC's UBSan makes the addresses it compares no constant: the other builds check
        static_assert(declares_its_own_name_and_target<Kernel, Kernels...>::value,
                      "a kernel declares its own name and target, not its base's: this one (Kernel, above) does not");
#endif
        if constexpr (built<Kernel>) table[row++] = row_of<Kernel>();
    };
    (add.template operator()<Kernels>(), ...);
    return table;
}

constexpr auto table = rows<scalar_kernel, sse2_kernel, avx2_kernel, avx512_kernel, neon_kernel>();

}  // namespace

const kernel_entry& entry_of(scan_kernel kernel) noexcept { return table[kernel.row()]; }

std::string_view name(scan_kernel kernel) noexcept { return entry_of(kernel).name; }

std::vector<scan_kernel> built_kernels() {
    std::vector<scan_kernel> kernels;
    for (std::size_t row = 0; row < table.size(); ++row) kernels.emplace_back(static_cast<std::uint8_t>(row));
    return kernels;
}

bool runs_here(scan_kernel kernel) noexcept {
    return kernel.row() < table.size() && runs_target(entry_of(kernel).target);
}

std::vector<scan_kernel> runnable_kernels() {
    std::vector<scan_kernel> kernels = built_kernels();
    std::erase_if(kernels, [](scan_kernel kernel) { return !runs_here(kernel); });
    return kernels;
}

scan_kernel widest_kernel() noexcept {
    static const scan_kernel widest = [] {
        auto row = static_cast<std::uint8_t>(table.size() - 1);
        while (row > 0 && !runs_target(table[row].target)) --row;
        return scan_kernel(row);
    }();
    return widest;
}

}  // namespace gridsim
