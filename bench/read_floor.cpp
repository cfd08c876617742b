// The read floor: read(2)s standard input as gridsim does, in 64 KiB blocks,
// or, from a pipe, grown to 1 MiB first, in blocks that fill it; it touches
// nothing it reads. What no program that reads its input can beat.
//
//   read_floor            one thread, as above
//   read_floor THREADS    a regular file on THREADS threads, each taking the
//                         next 512 KiB stripe in turn and pread(2)ing it into
//                         a buffer of its own in 64 KiB blocks: the parallel
//                         floor of reading a file in stripes
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t block_size = std::size_t{64} * 1024;
constexpr std::uint64_t stripe_size = std::uint64_t{512} * 1024;

void read_stripes(std::uint64_t size, std::atomic<std::uint64_t>& next) {
    std::vector<char> block(block_size);
    for (;;) {
        const std::uint64_t begin = next.fetch_add(1) * stripe_size;
        if (begin >= size) return;
        for (std::uint64_t at = begin; at < begin + stripe_size;) {
            const ssize_t got = ::pread(0, block.data(), block.size(), static_cast<off_t>(at));
            if (got <= 0) return;
            at += static_cast<std::uint64_t>(got);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    struct stat status {};
    if (argc > 1 && ::fstat(0, &status) == 0 && S_ISREG(status.st_mode)) {
        const int threads = std::max(1, std::atoi(argv[1]));
        std::atomic<std::uint64_t> next{0};
        std::vector<std::thread> others;
        for (int t = 1; t < threads; ++t)
            others.emplace_back(read_stripes, static_cast<std::uint64_t>(status.st_size), std::ref(next));
        read_stripes(static_cast<std::uint64_t>(status.st_size), next);
        for (std::thread& t : others) t.join();
        return 0;
    }
    std::size_t size = block_size;
    const int pipe_size = ::fcntl(0, F_SETPIPE_SZ, 1 << 20);
    if (pipe_size > 0 && static_cast<std::size_t>(pipe_size) > size) size = static_cast<std::size_t>(pipe_size);
    std::vector<char> block(size);
    while (::read(0, block.data(), block.size()) > 0) {
    }
    return 0;
}
