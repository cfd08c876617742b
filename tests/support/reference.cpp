/*
 * Extracts integers with a classic-locale std::istringstream and reports what was stored, why
 * reading stopped and how many bytes were consumed. Both scan_all and compare build their stream
 * with make_stream and classify extractions with status_of, which relies on the value being preset
 * to the sentinel. compare reads two sizes, stores the first grid and matches the second against
 * it as it is read, so only one grid is held in memory.
 */
#include "support/reference.hpp"

#include <algorithm>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace gridsim::reference {
namespace {

constexpr std::int32_t untouched = 777;

std::istringstream make_stream(std::string_view input) {
    std::istringstream in{std::string(input)};
    in.imbue(std::locale::classic());
    return in;
}

// Classifies a failed extraction by what it stored.
scan_status status_of(const std::istream& in, std::int32_t value) {
    // The stream state is tested first, so a real 777 in the input is still ok. On failure,
    // nothing stored means the input ended before a token, 0 means no number could be parsed, and
    // an overflow stores the nearest int32 limit.
    if (!in.fail()) return scan_status::ok;
    if (value == untouched) return scan_status::end_of_input;
    if (value == 0) return scan_status::no_digits;
    return scan_status::out_of_range;
}

}  // namespace

std::vector<scanned> scan_all(std::string_view input) {
    std::istringstream in = make_stream(input);
    std::vector<scanned> results;
    for (;;) {
        std::int32_t value = untouched;
        in >> value;
        const scan_status status = status_of(in, value);
        const auto state = in.rdstate();
        // tellg() returns -1 while failbit or eofbit is set, so the state is cleared for the query
        // and then put back.
        in.clear();
        const auto position = in.tellg();
        in.setstate(state);
        results.push_back({value, status, position < 0 ? input.size() : static_cast<std::uint64_t>(position)});
        if (status != scan_status::ok) return results;
    }
}

comparison_outcome compare(std::string_view input) {
    std::istringstream in = make_stream(input);
    // Both sizes read as `in >> n >> m` reads them, where only a failed
    // read stops the second, then checked rows first.
    std::int32_t sizes[2] = {untouched, untouched};
    scan_status statuses[2] = {};
    for (int k = 0; k < 2 && in; ++k) {
        in >> sizes[k];
        statuses[k] = status_of(in, sizes[k]);
    }
    // If the rows fail to read, statuses[1] is never set, but this loop returns at k == 0 before
    // looking at it.
    for (int k = 0; k < 2; ++k) {
        const scan_status status = statuses[k];
        const grid_size which = k == 0 ? grid_size::rows : grid_size::columns;
        size_fault fault{};
        if (status == scan_status::end_of_input)
            fault = size_fault::missing;
        else if (status == scan_status::no_digits)
            fault = size_fault::not_a_number;
        else if (status == scan_status::out_of_range)
            fault = size_fault::out_of_range;
        else if (sizes[k] < 1)
            fault = size_fault::below_one;
        else
            continue;
        in.clear();
        const auto position = in.tellg();
        return {.kind = outcome_kind::refused,
                .refusal = {which, fault, sizes[k]},
                .consumed = position < 0 ? input.size() : static_cast<std::uint64_t>(position)};
    }
    const std::int64_t cells = std::int64_t{sizes[0]} * sizes[1];

    // Cells of `a` past a.size() were never filled and hold 0.
    std::vector<std::int32_t> a;
    // Memory grows with the values read, not with the claimed sizes. A failing read still appends
    // what it stored, then ends the loop.
    while (in && static_cast<std::int64_t>(a.size()) < cells) {
        std::int32_t value = 0;
        in >> value;
        a.push_back(value);
    }
    auto a_at = [&](std::int64_t i) {
        return i < static_cast<std::int64_t>(a.size()) ? a[static_cast<std::size_t>(i)] : 0;
    };

    std::int64_t cnt = 0;
    std::int64_t i = 0;
    for (; in && i < cells; ++i) {
        std::int32_t value = 0;
        in >> value;
        cnt += a_at(i) == value;
    }
    // The rest of the second grid is 0.
    for (; i < static_cast<std::int64_t>(a.size()); ++i) cnt += a_at(i) == 0;
    // Cells beyond both grids are 0 on each side and match. For "2 3 5 0", a is {5, 0, 0}, the
    // loop above counts 2, and 6 - 3 adds 3, giving 5.
    cnt += cells - std::max<std::int64_t>(i, static_cast<std::int64_t>(a.size()));
    in.clear();
    const auto position = in.tellg();
    return {.kind = outcome_kind::compared,
            .cnt = cnt,
            .cells = cells,
            .consumed = position < 0 ? input.size() : static_cast<std::uint64_t>(position)};
}

std::string percentage(std::int64_t cnt, std::int64_t cells) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // cells must not be 0; compare guarantees this by refusing sizes below 1.
    out << std::fixed << std::setprecision(2) << static_cast<double>(cnt) * 100.0 / static_cast<double>(cells);
    return out.str();
}

}  // namespace gridsim::reference
