// Compares the grids on standard input on one thread with the named kernel
// and prints the percentage: on_kernel NAME < INPUT. For counting what each
// kernel executes (callgrind, qemu) on the benchmark's inputs; gridsim
// itself always takes the widest kernel that runs here.
#include "compare/grid_compare.hpp"
#include "compare/percentage.hpp"
#include "input/byte_source.hpp"
#include "scan/int_scanner.hpp"
#include "scan/scan_kernel.hpp"

#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: on_kernel NAME < INPUT\n", stderr);
        return 2;
    }
    for (const gridsim::scan_kernel kernel : gridsim::runnable_kernels()) {
        if (gridsim::name(kernel) != std::string_view(argv[1])) continue;
        gridsim::fd_source input(0);
        gridsim::int_scanner scanner(input, gridsim::int_scanner::default_block_size, kernel);
        const gridsim::comparison_outcome outcome = gridsim::compare_grids(scanner);
        if (outcome.kind != gridsim::outcome_kind::compared) return 1;
        const auto text = gridsim::format_percentage(outcome.cnt, outcome.cells);
        std::fwrite(text.view().data(), 1, text.view().size(), stdout);
        return 0;
    }
    std::fprintf(stderr, "on_kernel: no kernel %s runs here\n", argv[1]);
    return 2;
}
