// The read floor: read(2)s standard input as gridsim does, in 64 KiB blocks,
// or, from a pipe, grown to 1 MiB first, in blocks that fill it; it touches
// nothing it reads. What no program that reads its input can beat.
#include <fcntl.h>
#include <unistd.h>

#include <vector>

int main() {
    std::size_t block_size = std::size_t{64} * 1024;
    const int pipe_size = ::fcntl(0, F_SETPIPE_SZ, 1 << 20);
    if (pipe_size > 0 && static_cast<std::size_t>(pipe_size) > block_size) {
        block_size = static_cast<std::size_t>(pipe_size);
    }
    std::vector<char> block(block_size);
    while (::read(0, block.data(), block.size()) > 0) {
    }
    return 0;
}
