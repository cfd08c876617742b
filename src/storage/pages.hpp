// The system's memory pages: their size, asked of the system once, and the
// whole pages inside a range of bytes. madvise(2) acts on whole pages of
// the system's size and rounds a length up to one: a range that is not
// cut to them hands back bytes past its end (lost cells, on arm64 kernels
// of 16 or 64 KiB pages), so every call that hands pages back or faults
// them in takes its range from whole_pages_inside().
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridsim::pages {

// The size of a page here (sysconf(_SC_PAGESIZE)), a power of two; 4096
// where the system does not say.
std::size_t size() noexcept;

// The whole pages of `page` bytes (a power of two) inside [data, data +
// bytes): `skip` bytes from data on, `whole` bytes long, a multiple of
// `page` (0 for none). Every byte of the span is inside the range, and
// fewer than `page` bytes of the range lie before it and after it.
struct span {
    std::size_t skip;
    std::size_t whole;
};
constexpr span whole_pages_inside(std::uintptr_t data, std::size_t bytes, std::size_t page) noexcept {
    const std::size_t skip = (page - data % page) % page;
    return bytes <= skip ? span{0, 0} : span{skip, (bytes - skip) / page * page};
}
inline span whole_pages_inside(const void* data, std::size_t bytes, std::size_t page) noexcept {
    return whole_pages_inside(reinterpret_cast<std::uintptr_t>(data), bytes, page);
}

}  // namespace gridsim::pages
