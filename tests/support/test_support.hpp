// Shared by the tests: running the scanner over bytes delivered in blocks.
#pragma once

#include "input/byte_source.hpp"
#include "input/fd_io.hpp"
#include "scan/int_scanner.hpp"
#include "support/reference.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>
#ifdef _WIN32
#include "input/windows_handle.hpp"
#else
#include <unistd.h>
#endif

namespace gridsim {

// Whole input at once, then blocks small enough to split every token.
inline constexpr std::size_t block_sizes[] = {0, 1, 2, 3, 7};

// Every test of the scanner and the comparison runs on each kernel this
// processor runs; those it lacks are reported as skipped by
// kernels/every_built_kernel.
inline const std::vector<scan_kernel>& kernels_to_test() {
    static const std::vector<scan_kernel> kernels = runnable_kernels();
    return kernels;
}

// Scans `input` until the first failure, as the reference does.
inline std::vector<reference::scanned> scan_all(std::string_view input, std::size_t block_size,
                                                scan_kernel kernel = widest_kernel()) {
    memory_source source(input, block_size);
    int_scanner scanner(source, int_scanner::default_block_size, kernel);
    std::vector<reference::scanned> results;
    for (;;) {
        std::int32_t value = 777;
        const scan_result result = scanner.scan(value);
        results.push_back({value, result.status, scanner.consumed()});
        if (!result) return results;
    }
}

inline const char* name(scan_status status) {
    switch (status) {
    case scan_status::ok: return "ok";
    case scan_status::out_of_range: return "out_of_range";
    case scan_status::no_digits: return "no_digits";
    case scan_status::end_of_input: return "end_of_input";
    case scan_status::read_error: return "read_error";
    }
    return "?";
}

// Printable form of test input: control and non-ASCII bytes escaped, long
// inputs cut.
inline std::string printable(std::string_view bytes) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes.substr(0, 200)) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7f && c != '\\')
            out += c;
        else
            out += {'\\', 'x', hex[u >> 4], hex[u & 15]};
    }
    if (bytes.size() > 200) out += "...(" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

// A new file that is deleted when closed. Windows' tmpfile() names its
// files in turn in the drive's root, and tests run at once took each
// other's names: there it is a name of GetTempFileName's, opened to be
// deleted on close.
inline std::FILE* open_temporary_file() {
#ifdef _WIN32
    char folder[MAX_PATH + 1];
    char path[MAX_PATH + 1];
    if (::GetTempPathA(sizeof folder, folder) == 0 || ::GetTempFileNameA(folder, "gsm", 0, path) == 0) return nullptr;
    return std::fopen(path, "w+bD");
#else
    return std::tmpfile();
#endif
}

// Bytes in an unnamed temporary file, which a file that changes while it is
// read needs, with the descriptor's offset left at `offset`.
class temporary_file {
public:
    explicit temporary_file(std::string_view bytes, std::size_t offset = 0) : file_(open_temporary_file()) {
        if (file_ == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
            std::fflush(file_) != 0 || !seek_to(fd(), offset))
            throw std::runtime_error("cannot write a temporary file");
    }
    ~temporary_file() { std::fclose(file_); }
    temporary_file(const temporary_file&) = delete;
    temporary_file& operator=(const temporary_file&) = delete;

    [[nodiscard]] int fd() const { return fileno(file_); }

private:
    std::FILE* file_;
};

// `bytes` written into the file at `offset`, its descriptor's offset left
// where it was (a reader of the descriptor may be between two reads).
inline bool write_at(int fd, std::string_view bytes, std::uint64_t offset) {
#ifdef _WIN32
    const std::optional<std::uint64_t> was = offset_of(fd);
    return was && seek_to(fd, offset) &&
           ::_write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size()) &&
           seek_to(fd, *was);
#else
    return ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
#endif
}

// The file cut to `size` bytes.
inline bool cut_file_to(int fd, std::uint64_t size) {
#ifdef _WIN32
    return ::_chsize_s(fd, static_cast<long long>(size)) == 0;
#else
    return ::ftruncate(fd, static_cast<off_t>(size)) == 0;
#endif
}

namespace reference {
inline bool operator==(const scanned& x, const scanned& y) {
    return x.value == y.value && x.status == y.status && x.consumed == y.consumed;
}
inline std::ostream& operator<<(std::ostream& out, const scanned& s) {
    return out << "{value " << s.value << ", " << name(s.status) << ", consumed " << s.consumed << "}";
}
}  // namespace reference

}  // namespace gridsim
