#include "storage/cell_memory.hpp"

#include "storage/pages.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace gridsim::cell_memory {
namespace {

constexpr std::size_t unit = std::size_t{2} << 20;

#if defined(__linux__) && defined(MREMAP_MAYMOVE)
constexpr bool maps_pages = true;
// Plain pages, not advised huge ones: where the kernel hands back free
// memory to a hypervisor (free page reporting, as on the machines this is
// measured on), a huge page is mostly memory the host must fault in again
// (docs/design.md).
void* mapped(void* data, std::size_t old_bytes, std::size_t bytes) noexcept {
    void* const block = old_bytes == 0
                            ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                            : ::mremap(data, old_bytes, bytes, MREMAP_MAYMOVE);
    return block == MAP_FAILED ? nullptr : block;
}
void unmapped(void* data, std::size_t bytes) noexcept { ::munmap(data, bytes); }
#else
constexpr bool maps_pages = false;
void* mapped(void*, std::size_t, std::size_t) noexcept { return nullptr; }
void unmapped(void*, std::size_t) noexcept {}
#endif

bool is_mapped(std::size_t bytes) noexcept { return maps_pages && bytes >= unit; }

std::atomic<bool> mappings_left{false};

}  // namespace

void* resize(void* data, std::size_t old_bytes, std::size_t kept, std::size_t& bytes) noexcept {
    if (bytes <= old_bytes) {
        // Already large enough: kept as it is, so that no caller that has
        // reserved its block ever waits on or fails an allocation.
        bytes = old_bytes;
        if (data != nullptr) return data;
    }
    if (!is_mapped(bytes)) return std::realloc(data, bytes);
    bytes = (bytes + unit - 1) / unit * unit;
    if (is_mapped(old_bytes)) return mapped(data, old_bytes, bytes);
    // From malloc to a mapping: the one copy, of less than 2 MiB, and of
    // only the bytes in use, since each page it writes is faulted in
    // (docs/design.md).
    void* const block = mapped(nullptr, 0, bytes);
    if (block == nullptr || data == nullptr) return block;
    std::memcpy(block, data, std::min(kept, old_bytes));
    std::free(data);
    return block;
}

void populate(void* data, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const auto [skip, whole] = pages::whole_pages_inside(data, bytes, pages::size());
    if (whole != 0) ::madvise(static_cast<char*>(data) + skip, whole, MADV_POPULATE_WRITE);
#else
    static_cast<void>(data);
    static_cast<void>(bytes);
#endif
}

void zero(void* data, std::size_t bytes) noexcept { zero(data, bytes, pages::size()); }

void zero(void* data, std::size_t bytes, [[maybe_unused]] std::size_t page) noexcept {
    auto* const bytes_at = static_cast<unsigned char*>(data);
#if defined(__linux__) && defined(MADV_DONTNEED)
    // Worth a system call only past a few pages; the pages wholly inside
    // the range hold nothing of any other block.
    if (bytes >= 16 * page) {
        const auto [head, whole] = pages::whole_pages_inside(bytes_at, bytes, page);
        if (::madvise(bytes_at + head, whole, MADV_DONTNEED) == 0) {
            std::memset(bytes_at, 0, head);
            std::memset(bytes_at + head + whole, 0, bytes - head - whole);
            return;
        }
    }
#endif
    std::memset(bytes_at, 0, bytes);
}

void release(void* data, std::size_t bytes) noexcept {
    if (!is_mapped(bytes))
        std::free(data);
    else if (!mappings_left.load(std::memory_order_relaxed))
        unmapped(data, bytes);
}

void leave_mappings_to_exit(bool leave) noexcept { mappings_left.store(leave, std::memory_order_relaxed); }

bool mappings_left_to_exit() noexcept { return mappings_left.load(std::memory_order_relaxed); }

}  // namespace gridsim::cell_memory
