#include "parallel/striped_file.hpp"

#include <algorithm>
#include <new>
#include <thread>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace gridsim {

void allocation_point(striping_seam* seam) {
    if (seam != nullptr && seam->refuse_allocation()) throw std::bad_alloc();
}

#ifndef _WIN32
namespace {

// The cores this process may run on. On Linux that is its affinity mask,
// which taskset, a container's cpuset or a batch system may make smaller
// than the machine: hardware_concurrency() counts the machine's, and
// readers beyond the cores only take turns.
unsigned cores_to_run_on() noexcept {
#ifdef __linux__
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
#endif
    return std::thread::hardware_concurrency();
}

}  // namespace
#endif

std::optional<striped_file> striped_file_of(int fd) noexcept {
#ifdef _WIN32
    static_cast<void>(fd);
    return std::nullopt;
#else
    const unsigned cores = cores_to_run_on();
    struct stat status {};
    if (cores < 2 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return std::nullopt;
    return striped_file{.fd = fd,
                        .offset = static_cast<std::uint64_t>(offset),
                        .size = static_cast<std::uint64_t>(status.st_size),
                        .readers = std::min(cores, striped_file::most_readers)};
#endif
}

}  // namespace gridsim
