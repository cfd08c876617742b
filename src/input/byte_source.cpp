/*
 * Hands out input one block per call, from a descriptor, where interruptions and empty moments are
 * absorbed in a loop, or from memory.
 */
#include "input/byte_source.hpp"

#include "input/fd_io.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#ifndef _WIN32
#include <poll.h>
#endif

namespace gridsim {

read_result fd_source::read_some(std::span<char> buffer) noexcept {
    for (;;) {
        const long long got = read_fd(fd_, buffer.data(), buffer.size());
        if (got >= 0) return {static_cast<std::size_t>(got), 0};
        if (errno == EINTR) continue;
#ifndef _WIN32
        // A non-blocking descriptor with nothing in it yet: wait for bytes,
        // as a blocking one would.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
            // A hang-up also ends this unlimited wait, and the next read reports it; if poll
            // itself fails, its errno is returned below.
            if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
#endif
        return {0, errno};
    }
}

read_result memory_source::read_some(std::span<char> buffer) noexcept {
    std::size_t count = std::min(rest_.size(), buffer.size());
    // With 10 bytes left, blocks of 4 and a buffer of 8, calls return 4, 4, 2, then 0.
    if (block_size_ != 0) count = std::min(count, block_size_);
    std::memcpy(buffer.data(), rest_.data(), count);
    rest_.remove_prefix(count);
    return {count, 0};
}

}  // namespace gridsim
