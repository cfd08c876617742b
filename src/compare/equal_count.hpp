// How many cells of two runs of one length are equal: the one count that
// both the comparison on one thread and the stripes use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridsim {

// Cells of a[0, n) equal to b[0, n), n below 2^32. A 32-bit count, which
// a batch or a stripe cannot overflow, vectorises without widening every
// lane to 64 bits.
template <class Cell>
std::uint64_t count_equal(const Cell* a, const std::int32_t* b, std::size_t n) noexcept {
    std::uint32_t equal = 0;
    for (std::size_t i = 0; i < n; ++i) equal += a[i] == b[i] ? 1U : 0U;
    return equal;
}

}  // namespace gridsim
