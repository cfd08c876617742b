#include "cell_memory.hpp"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace gridsim::cell_memory {
namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

#if defined(__linux__) && defined(MADV_HUGEPAGE) && defined(MREMAP_MAYMOVE)
constexpr bool maps_huge_pages = true;
// Mappings whose length is a multiple of 2 MiB are placed on a 2 MiB
// boundary by the kernel, and keep it when mremap moves them, so the advice
// applies to every page. The advice is a wish: a kernel without huge pages
// ignores it.
void* mapped(void* data, std::size_t old_bytes, std::size_t bytes) noexcept {
    void* const block = old_bytes == 0
                            ? ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                            : ::mremap(data, old_bytes, bytes, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) return nullptr;
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}
void unmapped(void* data, std::size_t bytes) noexcept { ::munmap(data, bytes); }
#else
constexpr bool maps_huge_pages = false;
void* mapped(void*, std::size_t, std::size_t) noexcept { return nullptr; }
void unmapped(void*, std::size_t) noexcept {}
#endif

bool is_mapped(std::size_t bytes) noexcept { return maps_huge_pages && bytes >= huge_page; }

}  // namespace

void* resize(void* data, std::size_t old_bytes, std::size_t& bytes) noexcept {
    if (bytes < old_bytes) bytes = old_bytes;
    if (!is_mapped(bytes)) return std::realloc(data, bytes);
    bytes = (bytes + huge_page - 1) / huge_page * huge_page;
    if (is_mapped(old_bytes)) return mapped(data, old_bytes, bytes);
    // From malloc to a mapping: the one copy, of less than 2 MiB.
    void* const block = mapped(nullptr, 0, bytes);
    if (block == nullptr || data == nullptr) return block;
    std::memcpy(block, data, old_bytes);
    std::free(data);
    return block;
}

void release(void* data, std::size_t bytes) noexcept {
    if (is_mapped(bytes))
        unmapped(data, bytes);
    else
        std::free(data);
}

}  // namespace gridsim::cell_memory
