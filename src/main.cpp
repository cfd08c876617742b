// gridsim: reads two grids from standard input and writes the percentage of
// cells at which they agree. Arguments are ignored. Exit status 0 with the
// answer on standard output, or 1 with one line on standard error and
// nothing on standard output. With an answer or a refused size, a seekable
// standard input is left just past the last byte the grids or the sizes
// took, so that the next command reading it starts there.
#include "compare/grid_compare.hpp"
#include "compare/percentage.hpp"
#include "input/byte_source.hpp"
#include "input/fd_io.hpp"
#include "parallel/striped_file.hpp"
#include "scan/int_scanner.hpp"
#include "storage/cell_memory.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

// The descriptors every C runtime opens, on POSIX and Windows alike.
constexpr int standard_input = 0;
constexpr int standard_output = 1;
constexpr int standard_error = 2;

// 1 MiB: `cat` into a pipe of 64 KiB blocks 16 times as often (docs/design.md).
constexpr std::size_t wanted_pipe_size = std::size_t{1} << 20;

// The bytes as given, on every system: Windows' C runtime would otherwise
// drop carriage returns, end input at a 0x1A byte and write "\r\n".
void use_binary_streams() {
#ifdef _WIN32
    _setmode(standard_input, _O_BINARY);
    _setmode(standard_output, _O_BINARY);
    _setmode(standard_error, _O_BINARY);
#endif
}

// Writes all of `text`; returns 0 or the errno of the failed write.
int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const long long written = gridsim::write_fd(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

int fail(std::string_view message) {
    const std::string line = "gridsim: " + std::string(message) + "\n";
    write_all(standard_error, line);
    return 1;
}

std::string describe(const gridsim::size_refusal& refusal) {
    std::string what = refusal.size == gridsim::grid_size::rows ? "the number of rows" : "the number of columns";
    switch (refusal.fault) {
    case gridsim::size_fault::missing: return what + " is missing: input ended before it";
    case gridsim::size_fault::not_a_number: return what + " is not a decimal integer";
    case gridsim::size_fault::out_of_range: return what + " is outside the signed 32-bit range";
    case gridsim::size_fault::below_one:
        return what + " is " + std::to_string(refusal.value) + "; it must be at least 1";
    }
    return what + " is refused";
}

}  // namespace

int main() {
    // A closed pipe on standard output, or a file grown past the size limit
    // (ulimit -f), is a failed write to report, not a silent death.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    use_binary_streams();
    // The process ends once the grids are compared: its exit takes the
    // first grid's pages back sooner than unmapping them before it would.
    gridsim::cell_memory::leave_mappings_to_exit(true);
    try {
        const std::optional<std::uint64_t> start = gridsim::offset_of(standard_input);
        // A pipe's writer blocks less often when the pipe holds more; its
        // reads then take as much as it holds.
        const std::size_t pipe_size = gridsim::enlarge_pipe(standard_input, wanted_pipe_size);
        gridsim::fd_source input(standard_input);
        gridsim::int_scanner scanner(input, std::max(pipe_size, gridsim::int_scanner::default_block_size));
        const std::optional<gridsim::striped_file> file = gridsim::striped_file_of(standard_input);
        const gridsim::comparison_outcome outcome =
            gridsim::compare_grids(scanner, gridsim::default_batch_size, file ? &*file : nullptr);
        // Blocks were read past it; a failed seek leaves the offset where
        // reading stopped, as a pipe's is.
        if (start && outcome.kind != gridsim::outcome_kind::read_failed)
            gridsim::seek_to(standard_input, *start + outcome.consumed);
        switch (outcome.kind) {
        case gridsim::outcome_kind::read_failed:
            return fail(std::string("cannot read standard input: ") + std::strerror(outcome.error));
        case gridsim::outcome_kind::refused: return fail(describe(outcome.refusal));
        case gridsim::outcome_kind::compared: break;
        }
        const auto text = gridsim::format_percentage(outcome.cnt, outcome.cells);
        if (const int error = write_all(standard_output, text.view()); error != 0)
            return fail(std::string("cannot write standard output: ") + std::strerror(error));
        return 0;
    } catch (const std::bad_alloc&) {
        return fail("out of memory");
    }
}
