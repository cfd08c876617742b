/*
 * Turns an open descriptor into the starting facts for striped reading: its current offset, its
 * size and a worker count, or nullopt where one thread must do.
 */
#include "striped_file.hpp"

#include <algorithm>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace gridsim {

#ifndef _WIN32
static_assert(sizeof(off_t) == 8, "sizes and offsets of files past 2 GiB need _FILE_OFFSET_BITS=64");
#endif

std::optional<striped_file> striped_file_of(int fd) noexcept {
#ifdef _WIN32
    static_cast<void>(fd);
    return std::nullopt;
#else
    // 0 when the count is unknown; the test below 2 turns that away too, so cores - 1 cannot wrap
    // around.
    const unsigned cores = std::thread::hardware_concurrency();
    struct stat status {};
    if (cores < 2 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    // Moving by 0 only reports the offset, leaving the descriptor where it was.
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    // 3 cores give 2 workers, 16 give 4.
    return striped_file{.fd = fd,
                        .offset = static_cast<std::uint64_t>(offset),
                        .size = static_cast<std::uint64_t>(status.st_size),
                        .workers = std::min(cores - 1, striped_file::most_workers)};
#endif
}

}  // namespace gridsim
