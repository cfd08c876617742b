// read(2) and write(2) as every target spells them. Windows' C runtime
// counts bytes in an unsigned int, so one call moves at most 1 GiB there and
// everywhere; the callers loop anyway.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace gridsim {

#ifndef _WIN32
static_assert(sizeof(off_t) == 8, "offsets of files past 2 GiB need _FILE_OFFSET_BITS=64");
#endif

inline constexpr std::size_t most_per_call = std::size_t{1} << 30;

#ifdef _WIN32
using fd_count = unsigned int;
#else
using fd_count = std::size_t;
#endif

// What read(2) returns: bytes read, 0 at the end, -1 with errno set.
inline long long read_fd(int fd, char* data, std::size_t size) noexcept {
    return ::read(fd, data, static_cast<fd_count>(std::min(size, most_per_call)));
}

// What write(2) returns: bytes written, or -1 with errno set.
inline long long write_fd(int fd, const char* data, std::size_t size) noexcept {
    return ::write(fd, data, static_cast<fd_count>(std::min(size, most_per_call)));
}

// The descriptor's offset where it has one (a file, not a pipe or a
// terminal).
inline std::optional<std::uint64_t> offset_of(int fd) noexcept {
#ifdef _WIN32
    const long long at = ::_lseeki64(fd, 0, SEEK_CUR);
#else
    const auto at = ::lseek(fd, 0, SEEK_CUR);
#endif
    if (at < 0) return std::nullopt;
    return static_cast<std::uint64_t>(at);
}

// Moves a seekable descriptor's offset to `offset`; false where it cannot.
inline bool seek_to(int fd, std::uint64_t offset) noexcept {
#ifdef _WIN32
    return ::_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0;
#else
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
#endif
}

// A pipe grown to hold `wanted` bytes where the system allows it (Linux's
// F_SETPIPE_SZ, up to /proc/sys/fs/pipe-max-size without privileges), and
// left as it is where it does not; returns what it holds then, or 0 when
// `fd` is not a pipe or that is not known.
inline std::size_t enlarge_pipe(int fd, std::size_t wanted) noexcept {
#if defined(F_SETPIPE_SZ) && defined(F_GETPIPE_SZ)
    const int held = ::fcntl(fd, F_GETPIPE_SZ);
    if (held < 0) return 0;
    if (static_cast<std::size_t>(held) < wanted) {
        const int grown = ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(wanted));
        if (grown > 0) return static_cast<std::size_t>(grown);
    }
    return static_cast<std::size_t>(held);
#else
    static_cast<void>(fd);
    static_cast<void>(wanted);
    return 0;
#endif
}

}  // namespace gridsim
