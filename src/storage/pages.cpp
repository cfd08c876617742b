/*
 * Keeps the page size in a local static, set once even when threads race.
 */
#include "storage/pages.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace gridsim::pages {

std::size_t size() noexcept {
    static const std::size_t page = [] {
#if defined(_SC_PAGESIZE)
        const long asked = ::sysconf(_SC_PAGESIZE);
        // Failure gives -1, which the cast would make huge.
        if (asked > 0) return static_cast<std::size_t>(asked);
#endif
        return std::size_t{4096};
    }();
    return page;
}

}  // namespace gridsim::pages
