#include "parallel/striped_file.hpp"

#include "input/fd_io.hpp"

#include <algorithm>
#include <new>
#include <thread>
#ifdef _WIN32
#include "input/windows_handle.hpp"

#include <bit>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace gridsim {

void allocation_point(striping_seam* seam, allocation what) {
    if (seam != nullptr && seam->refuse_allocation(what)) throw std::bad_alloc();
}

namespace {

// The cores this process may run on: its affinity mask, which taskset, a
// container's cpuset, a batch system or Windows' start /affinity may make
// smaller than the machine. hardware_concurrency() counts the machine's,
// and readers beyond the cores only take turns.
unsigned cores_to_run_on() noexcept {
#if defined(__linux__)
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<unsigned>(CPU_COUNT(&cores));
#elif defined(_WIN32)
    // The mask of the process's processor group, up to 64 cores.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) != 0)
        return static_cast<unsigned>(std::popcount(static_cast<std::uint64_t>(process)));
#endif
    return std::thread::hardware_concurrency();
}

// The size of `fd` when it is a regular file (on Windows, a disk file).
std::optional<std::uint64_t> regular_file_size(int fd) noexcept {
#ifdef _WIN32
    const HANDLE handle = handle_of(fd);
    LARGE_INTEGER size{};
    if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size) ||
        size.QuadPart < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(size.QuadPart);
#else
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(status.st_size);
#endif
}

}  // namespace

std::optional<striped_file> striped_file_of(int fd) noexcept {
    const unsigned cores = cores_to_run_on();
    if (cores < 2) return std::nullopt;
    const std::optional<std::uint64_t> size = regular_file_size(fd);
    const std::optional<std::uint64_t> offset = size ? offset_of(fd) : std::nullopt;
    if (!offset) return std::nullopt;
    return striped_file{
        .fd = fd, .offset = *offset, .size = *size, .readers = std::min(cores, striped_file::most_readers)};
}

}  // namespace gridsim
