#include "scan/int_scanner.hpp"

#include <cassert>

namespace gridsim {

int_scanner::int_scanner(byte_source& source, std::size_t block_size, scan_kernel kernel)
    : reader_(source, block_size), kernel_(kernel) {
    assert(runs_here(kernel));
}

// One indirect call a batch, which costs nothing beside its thousands of
// cells.
scan_many_result int_scanner::scan_into(std::span<std::int32_t> out) noexcept {
    return entry_of(kernel_).scan_into(reader_, out);
}

std::size_t int_scanner::scan_bits(std::span<std::uint64_t> words, std::size_t count) noexcept {
    return entry_of(kernel_).scan_bits(reader_, words, count);
}

}  // namespace gridsim
