// The textbook program, kept deliberately naive: std::istringstream >> int
// in the classic locale, whose behaviour the scanner must match. The
// differential tests and the fuzzer check gridsim against it.
#pragma once

#include "compare/grid_compare.hpp"
#include "scan/int_scanner.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gridsim::reference {

struct scanned {
    std::int32_t value;      // 777 when nothing was stored
    scan_status status;      // never read_error
    std::uint64_t consumed;  // bytes consumed from the start of the input
};

// Extractions from the start of `input`, one after another, up to and
// including the first that fails.
std::vector<scanned> scan_all(std::string_view input);

// The whole program's result, with the bytes the stream consumed (by the
// grids, or by the sizes when they are refused); read_failed never happens
// here.
comparison_outcome compare(std::string_view input);

// What standard output says when the grids were compared.
std::string percentage(std::int64_t cnt, std::int64_t cells);

}  // namespace gridsim::reference
