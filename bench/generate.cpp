// Writes a benchmark input to standard output, the same bytes for the same
// arguments on every machine (own PRNG: std:: distributions differ by library).
//
//   generate bits  ROWS COLS SEED   cells 0/1, about half of them equal
//   generate ints  ROWS COLS SEED   uniform int32, about a third equal
//   generate small ROWS COLS SEED   -9..99, about half equal
//   generate bytes ROWS COLS SEED   0..255 (an 8-bit image), about half equal
// One row per line.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct splitmix64 {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: generate bits|ints|small|bytes ROWS COLS SEED\n");
        return 2;
    }
    const std::string_view kind = argv[1];
    const long rows = std::atol(argv[2]);
    const long cols = std::atol(argv[3]);
    splitmix64 random{std::strtoull(argv[4], nullptr, 10)};

    auto cell = [&]() -> std::int32_t {
        if (kind == "bits") return static_cast<std::int32_t>(random.below(2));
        if (kind == "ints") return static_cast<std::int32_t>(static_cast<std::uint32_t>(random.next()));
        if (kind == "bytes") return static_cast<std::int32_t>(random.below(256));
        return static_cast<std::int32_t>(random.below(109)) - 9;
    };
    const std::uint64_t equal_in_six = kind == "ints" ? 2 : 3;  // of six

    std::vector<std::int32_t> first(static_cast<std::size_t>(rows * cols));
    for (auto& v : first) v = cell();

    std::string out = std::to_string(rows) + " " + std::to_string(cols) + "\n";
    auto write_grid = [&](bool second) {
        for (long i = 0; i < rows; ++i) {
            for (long j = 0; j < cols; ++j) {
                std::int32_t v = first[static_cast<std::size_t>(i * cols + j)];
                // A fresh random value still agrees by chance on 0/1 cells:
                // flip instead, so "half equal" holds for bits too.
                if (second && random.below(6) >= equal_in_six) v = kind == "bits" ? 1 - v : cell();
                char buf[16];
                const auto end = std::to_chars(buf, buf + sizeof buf, v).ptr;
                out.append(buf, end);
                out += j + 1 < cols ? ' ' : '\n';
            }
            if (out.size() > (1 << 20)) {
                std::fwrite(out.data(), 1, out.size(), stdout);
                out.clear();
            }
        }
    };
    write_grid(false);
    write_grid(true);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
