#include "parallel/stripe_source.hpp"

#include "scan/byte_classes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#ifdef _WIN32
#include "input/windows_handle.hpp"
#else
#include <unistd.h>
#endif

namespace gridsim {
namespace {

// Up to buffer.size() bytes of the file at `offset`, without using or
// moving the offset the descriptor's other readers share: bytes read, 0 at
// the end of the file, -1 with errno set. Retried on EINTR.
long long read_at(int fd, std::span<char> buffer, std::uint64_t offset) noexcept {
#ifdef _WIN32
    // ReadFile at an offset on the file's handle. On a handle opened
    // without FILE_FLAG_OVERLAPPED it moves the handle's file pointer too,
    // which the program sets where it leaves the input at the end anyway.
    const HANDLE handle = handle_of(fd);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::size_t{1} << 30));
    if (::ReadFile(handle, buffer.data(), want, &got, &at)) return got;
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    errno = EIO;
    return -1;
#else
    for (;;) {
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0 || errno != EINTR) return got;
    }
#endif
}

// The offset in [from, to) of the first whitespace byte, or `to`.
std::size_t first_whitespace(const char* bytes, std::size_t from, std::size_t to) noexcept {
    return static_cast<std::size_t>(
        std::find_if(bytes + from, bytes + to, [](char c) { return detail::is_space(static_cast<unsigned char>(c)); }) -
        bytes);
}

}  // namespace

read_result stripe_source::read_some(std::span<char> buffer) noexcept {
    if (buffer.empty()) return {};
    while (!finished_) {
        if (seam_ != nullptr) seam_->before_read(next_);
        const long long got = read_at(fd_, buffer, next_);
        if (got < 0) {
            finished_ = true;
            return {0, errno};
        }
        if (got == 0) {
            met_file_end_ = true;
            break;
        }
        std::size_t count = static_cast<std::size_t>(got);
        const std::uint64_t at = next_;
        if (seeking_start_) {
            // Only a cut before `end` starts this stripe.
            const std::size_t limit = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at));
            const std::size_t cut = first_whitespace(buffer.data(), 0, limit);
            if (cut == limit) {
                next_ += count;
                if (limit < count || next_ >= end_) finished_ = true;
                continue;
            }
            // The bytes before the cut end the last number of the stripe
            // before; they go out as spaces, which a scan skips as it skips
            // the cut itself, rather than moved out of the way.
            std::fill_n(buffer.data(), cut, ' ');
            seeking_start_ = false;
        }
        if (end_ != open_end && at + count > end_) {
            const std::size_t from = static_cast<std::size_t>(end_ > at ? end_ - at : 0);
            const std::size_t cut = first_whitespace(buffer.data(), from, count);
            if (cut < count) {
                count = cut + 1;
                finished_ = true;
            }
        }
        if (!delivered_any_) first_delivered_ = at;
        next_ += count;
        delivered_any_ = true;
        return {count, 0};
    }
    finished_ = true;
    return {0, 0};
}

}  // namespace gridsim
