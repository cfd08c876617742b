/*
 * Checks the percentage text for equal cells out of a total in two ways: against pinned strings,
 * then against a reference formatter over many fractions.
 */
#include "compare/percentage.hpp"
#include "support/reference.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace gridsim {
namespace {

TEST(format_percentage, rounds_the_double_to_two_decimals_with_ties_to_even) {
    struct row {
        std::int64_t equal, cells;
        const char* text;
    };
    // Fractions over 32 are exact in binary, so their ties are real: 1/32 is 3.125 and goes to the
    // even 3.12, 3/32 is 9.375 and goes to 9.38.
    for (const row& r :
         {row{0, 1, "0.00"}, row{1, 1, "100.00"}, row{1, 32, "3.12"}, row{3, 32, "9.38"}, row{4, 9, "44.44"},
          row{2, 3, "66.67"}, row{7, 9, "77.78"}, row{1, 8, "12.50"}, row{5, 32, "15.62"}, row{7, 32, "21.88"},
          row{1, 11881, "0.01"}, row{11880, 11881, "99.99"}, row{1, 4'000'000'000'000'000'000, "0.00"},
          row{3'999'999'999'999'999'999, 4'000'000'000'000'000'000, "100.00"},
          row{2147483647LL * 2147483647LL, 2147483647LL * 2147483647LL, "100.00"}})
        EXPECT_EQ(format_percentage(r.equal, r.cells).view(), r.text) << r.equal << " of " << r.cells;
}

// Every fraction with up to 600 cells, and a band of large counts, against
// the stream's own fixed-point output.
TEST(format_percentage, matches_the_stream_for_every_small_fraction) {
    for (std::int64_t cells = 1; cells <= 600; ++cells)
        for (std::int64_t equal = 0; equal <= cells; ++equal)
            ASSERT_EQ(format_percentage(equal, cells).view(), reference::percentage(equal, cells))
                << equal << " of " << cells;
    // 2^53 + 1 is the first integer a double cannot hold. The smallest count keeps e from going
    // negative: 11881 / 2 - 4000 is 1940. The largest, about 4.6e18, still fits in int64.
    for (const std::int64_t cells : {11881LL, 16'000'000LL, 1LL << 53, (1LL << 53) + 1, 2147483647LL * 2147483647LL})
        for (std::int64_t equal = 0; equal <= 4000; ++equal)
            for (const std::int64_t e : {equal, cells / 2 - equal, cells - equal})
                ASSERT_EQ(format_percentage(e, cells).view(), reference::percentage(e, cells)) << e << " of " << cells;
}

}  // namespace
}  // namespace gridsim
