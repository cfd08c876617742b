// Where the scanner's bytes come from: a block at a time, as they arrive.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace gridsim {

// What one read_some() delivered: `count` bytes, or, when `error` is not 0,
// the errno of a failed read (count is then 0). count == 0 with no error is
// the end of input.
struct read_result {
    std::size_t count = 0;
    int error = 0;
};

// A source of bytes. read_some() returns whatever is available, at least one
// byte unless input has ended or failed: it never waits to fill the buffer,
// so a reader on a pipe or terminal sees each block as soon as it is written.
class byte_source {
public:
    virtual ~byte_source() = default;
    virtual read_result read_some(std::span<char> buffer) noexcept = 0;
};

// read(2) on a file descriptor, retried on EINTR, and after a poll(2) that
// waits for bytes where a non-blocking descriptor has none yet (EAGAIN). The
// descriptor is not owned.
class fd_source final : public byte_source {
public:
    explicit fd_source(int fd) noexcept : fd_(fd) {}
    read_result read_some(std::span<char> buffer) noexcept override;

private:
    int fd_;
};

// Bytes held in memory, delivered in blocks of at most `block_size` bytes
// (0 means all at once). Tests and the fuzzer use it to put block boundaries
// at every position. The bytes are not copied: they must outlive the source.
class memory_source final : public byte_source {
public:
    explicit memory_source(std::string_view bytes, std::size_t block_size = 0) noexcept
        : rest_(bytes), block_size_(block_size) {}
    read_result read_some(std::span<char> buffer) noexcept override;

private:
    std::string_view rest_;
    std::size_t block_size_;
};

}  // namespace gridsim
