// Standard input as it comes: a pipe grown where the system allows it, and a
// non-blocking descriptor waited on rather than taken for an error.
#include "input/byte_source.hpp"
#include "input/fd_io.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#ifdef __linux__
#include <sys/syscall.h>
#endif

namespace gridsim {
namespace {

#ifdef F_GETPIPE_SZ
TEST(enlarge_pipe, grows_a_pipe_as_far_as_the_system_allows) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int before = ::fcntl(ends[0], F_GETPIPE_SZ);
    constexpr std::size_t wanted = std::size_t{1} << 20;
    const std::size_t held = enlarge_pipe(ends[0], wanted);
    EXPECT_EQ(static_cast<int>(held), ::fcntl(ends[0], F_GETPIPE_SZ));
    std::size_t most = wanted;  // without privileges, no more than the system's limit
    if (std::ifstream limit("/proc/sys/fs/pipe-max-size"); limit >> most) most = std::min(most, wanted);
    EXPECT_GE(held, std::max(most, static_cast<std::size_t>(before)));
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(enlarge_pipe, leaves_what_is_not_a_pipe) {
    const temporary_file file("1 1 1 1");
    EXPECT_EQ(enlarge_pipe(file.fd(), std::size_t{1} << 20), 0U);
}
#endif

#ifdef __linux__
// Whether thread `tid` of this process is asleep, as /proc has it.
bool is_asleep(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t after_name = line.rfind(')');
    return after_name != std::string::npos && after_name + 2 < line.size() && line[after_name + 2] == 'S';
}
#endif

// The pipe is empty when reading starts and again once the reader has taken
// the first bytes: the writer sends the rest only when the reader has them
// and (on Linux) sleeps waiting for more, a handshake, not a clock. The
// reader gets every byte and never reports EAGAIN.
TEST(fd_source, waits_on_a_non_blocking_pipe_that_is_empty) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK), 0);
    std::atomic<std::size_t> bytes_read{0};
#ifdef __linux__
    const auto reader = static_cast<pid_t>(::syscall(SYS_gettid));
#endif
    std::thread writer([&] {
        ASSERT_EQ(::write(ends[1], "12 ", 3), 3);
        while (bytes_read.load() < 3) std::this_thread::yield();
#ifdef __linux__
        while (!is_asleep(reader)) std::this_thread::yield();
#endif
        ASSERT_EQ(::write(ends[1], "34", 2), 2);
        ::close(ends[1]);
    });
    fd_source source(ends[0]);
    std::string got;
    char buffer[16];
    for (;;) {
        const read_result read = source.read_some(buffer);
        ASSERT_EQ(read.error, 0);
        if (read.count == 0) break;
        got.append(buffer, read.count);
        bytes_read.store(got.size());
    }
    writer.join();
    EXPECT_EQ(got, "12 34");
    ::close(ends[0]);
}

}  // namespace
}  // namespace gridsim
