#include "compare/grid_compare.hpp"
#include "compare/percentage.hpp"
#include "support/outcomes.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace gridsim {
namespace {

comparison_outcome compare_in_blocks(std::string_view input, std::size_t block_size,
                                     std::size_t batch_size = default_batch_size,
                                     scan_kernel kernel = widest_kernel()) {
    memory_source source(input, block_size);
    int_scanner scanner(source, int_scanner::default_block_size, kernel);
    return compare_grids(scanner, batch_size);
}

// Batches of a few cells put batch ends on block ends, failed reads, the
// end of the first grid and widenings; the default keeps its own bounds.
constexpr std::size_t batch_sizes[] = {default_batch_size, 1, 2, 3, 5, 8};

// The block and batch sizes a case runs in.
struct run_sizes {
    std::span<const std::size_t> blocks = block_sizes;
    std::span<const std::size_t> batches = batch_sizes;
};

// Checks that gridsim gives the stream's outcome for `input`, bytes
// consumed included, on every kernel in every block and batch size of
// `sizes`; `context` says what the case is when it fails.
testing::AssertionResult agrees_with_the_stream(std::string_view input, const run_sizes& sizes = {},
                                                std::string_view context = {}) {
    const comparison_outcome stream = reference::compare(input);
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t block_size : sizes.blocks)
            for (const std::size_t batch_size : sizes.batches) {
                const comparison_outcome got = compare_in_blocks(input, block_size, batch_size, kernel);
                if (!same(got, stream))
                    return testing::AssertionFailure()
                           << "got " << describe(got) << ", the stream " << describe(stream) << " for "
                           << (context.empty() ? '"' + printable(input) + '"' : std::string(context))
                           << " in blocks of " << block_size << ", batches of " << batch_size << ", kernel "
                           << name(kernel);
                if (got.kind == outcome_kind::compared &&
                    format_percentage(got.cnt, got.cells).view() != reference::percentage(stream.cnt, stream.cells))
                    return testing::AssertionFailure() << "the percentage differs from the stream's for " << context;
            }
    return testing::AssertionSuccess();
}

// Checks that the reference gives the expected outcome, whose bytes
// consumed the table does not restate, and that gridsim gives the
// reference's in every kernel, block size and batch size.
testing::AssertionResult compares_to(std::string_view input, const comparison_outcome& expected) {
    const comparison_outcome stream = reference::compare(input);
    if (!same(stream, expected, false))
        return testing::AssertionFailure()
               << "reference says " << describe(stream) << " for \"" << printable(input) << '"';
    return agrees_with_the_stream(input);
}

comparison_outcome compared(std::int64_t cnt, std::int64_t cells) {
    return {.kind = outcome_kind::compared, .cnt = cnt, .cells = cells};
}
comparison_outcome refused(grid_size size, size_fault fault, std::int32_t value = 0) {
    return {.kind = outcome_kind::refused, .refusal = {size, fault, value}};
}

TEST(compare_grids, counts_equal_cells_over_the_declared_size) {
    struct row {
        const char* input;
        std::int64_t cnt, cells;
    };
    const row rows[] = {
        {"3 3 1 0 1 0 1 0 1 1 1 1 1 1 0 1 0 1 0 1", 7, 9},
        {"1 1 5 5", 1, 1},
        {"1 1 5 6", 0, 1},
        {"2 2 1 2 3 4 1 2 3 4", 4, 4},
        {"2 2 1 2 3 4 4 3 2 1", 0, 4},
        {"1 3 -1 7 5 1 70 5", 1, 3},                // whole values: -1 != 1, 7 != 70
        {"2 2 1 1 1 1 9 9 9 9 8 8 8", 0, 4},        // values after the last cell are ignored
        {"1\n2\n3\n4\n3\n4\n", 2, 2},               // one value per line
        {"1 2\r\n3 4\r\n3 4\r\n", 2, 2},            // CRLF lines
        {"2 2 1 1 1 1", 0, 4},                      // second grid missing: all 0
        {"2 2", 4, 4},                              // both grids missing: 0 = 0
        {"2 2 1 0", 3, 4},                          // first grid cut short
        {"2 2 1 1 x 5 1 1 1 1", 2, 4},              // "x" stores 0, then nothing is read
        {"2 2 1 1 1 1 1 - 1 1", 1, 4},              // "-" stores 0; the rest is 0
        {"1 2 2147483647 0 99999999999 0", 2, 2},   // the clamp takes part
        {"1 2 -2147483648 5 -9999999999 0", 1, 2},  // so does a clamp in the second grid
        {"2 1 0 0 +0 -0", 2, 2},
        {"1 4 1 2 3 1000 1 2 3 1000", 4, 4},  // widened after three narrow cells
        {"1 4 1 2 3 127 1 2 3 128", 3, 4},    // 127 is narrow, 128 is not
        {"1 2 128 -128 128 -128", 2, 2},      // 128 widens even beside -128
        {"1 2 -129 127 -129 127", 2, 2},      // so does -129
        {"1 3 -128 -129 0 -128 -129 0", 3, 3},
        {"1 3 0 0 -99999999999 0 0 0", 2, 3},  // a clamp widens a narrow grid; b unread
        {"2147483647 2147483647 1 2 3", 4611686014132420606, 4611686014132420609},
        {"2147483647 2 1", 4294967293, 4294967294},
    };
    for (const row& r : rows) EXPECT_TRUE(compares_to(r.input, compared(r.cnt, r.cells)));
}

TEST(compare_grids, refuses_sizes_that_do_not_read_cleanly_or_are_below_one) {
    using enum grid_size;
    using enum size_fault;
    struct row {
        const char* input;
        comparison_outcome expected;
    };
    const row cases[] = {
        {"", refused(rows, missing)},
        {" \n ", refused(rows, missing)},
        {"3", refused(columns, missing)},
        {"x 3", refused(rows, not_a_number)},
        {"-", refused(rows, not_a_number)},
        {"3 +-3", refused(columns, not_a_number)},
        {"2147483648 1 1 1", refused(rows, out_of_range)},
        {"1 -99999999999 1 1", refused(columns, out_of_range)},
        {"0 5", refused(rows, below_one, 0)},
        {"-3 5", refused(rows, below_one, -3)},
        // Rows below 1 are refused after the columns are read, whatever
        // they are (the bytes consumed are checked against the stream's).
        {"0 5 1 2", refused(rows, below_one, 0)},
        {"0 x 1 2", refused(rows, below_one, 0)},
        {"0 -x", refused(rows, below_one, 0)},
        {"-3 99999999999 7", refused(rows, below_one, -3)},
        {"0 -5 1", refused(rows, below_one, 0)},
        {"0 \n", refused(rows, below_one, 0)},
        {"0", refused(rows, below_one, 0)},
        {"5 0", refused(columns, below_one, 0)},
        {"5 -2147483648", refused(columns, below_one, INT32_MIN)},
    };
    for (const row& r : cases) EXPECT_TRUE(compares_to(r.input, r.expected));
}

TEST(compare_grids, agrees_with_the_stream_on_random_damaged_grids) {
    grid_writer writer(1234567);
    std::mt19937 blocks(42);
    for (int round = 0; round < 4000; ++round) {
        const std::string input = writer.make_input();
        const std::size_t block_sizes_here[] = {0, blocks() % 13 + 1};
        const std::size_t batch_sizes_here[] = {default_batch_size, blocks() % 9 + 1};
        ASSERT_TRUE(
            agrees_with_the_stream(input, {block_sizes_here, batch_sizes_here}, "round " + std::to_string(round)))
            << '"' << printable(input) << '"';
    }
}

// Two 0/1 grids of 3000 cells that agree on a pattern, both read as bits
// a word at a time; then one cell of the second grid in another form
// ("+1", "01", two separators before it), after which its words no longer
// start where the first grid's do, or a cell that stops reading.
TEST(compare_grids, compares_0_1_grids_as_bits_in_every_alignment) {
    constexpr std::size_t cells = 3000;
    const auto input = [](std::size_t other_at, std::string_view other) {
        std::string text = "3 1000\n";
        for (int grid = 1; grid <= 2; ++grid)
            for (std::size_t k = 0; k < cells; ++k) {
                const char bit = (k * k + k / 3) % 5 < 2 ? '1' : '0';
                const char cell = grid == 2 && k % 11 == 4 ? static_cast<char>('0' + '1' - bit) : bit;
                if (grid == 2 && k == other_at) {
                    text += other;
                } else {
                    text += cell;
                }
                text += k % 1000 == 999 ? '\n' : ' ';
            }
        return text;
    };
    const std::string_view others[] = {"+1", "01", "\t\t0", "x", "2"};
    for (std::size_t other_at : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65},
                                 std::size_t{100}, std::size_t{2999}, cells})
        for (const std::string_view other : others) {
            constexpr std::size_t blocks[] = {0, 61, 1000};
            constexpr std::size_t batches[] = {7, 64, 100, default_batch_size};
            EXPECT_TRUE(agrees_with_the_stream(input(other_at, other), {blocks, batches},
                                               "cell " + std::to_string(other_at) + " of the second grid \"" +
                                                   printable(other) + '"'));
        }
}

// A 1 x 20000 pair of 0/1 grids, so that the first grid's storage has grown
// several times by the end, with the second grid agreeing on six cells of
// seven; then one cell of both grids made to need a byte and a later one a
// word (or only one of them), and one cell of either grid made to stop
// reading.
struct widening_case {
    std::size_t wide_at;
    std::string wide_token;
    std::size_t narrow_at;  // a cell "-5", which needs a byte, if narrow_at < wide_at
    int stop_grid;          // 0 for none, 1 or 2
    std::size_t stop_at;
    std::string stop_token;  // "" ends the input there
};

std::string widening_input(const widening_case& c) {
    constexpr std::size_t cells = 20000;
    std::mt19937 random(static_cast<std::uint32_t>(c.wide_at * 31 + c.stop_at));
    std::vector<std::string> first(cells), second(cells);
    for (std::size_t k = 0; k < cells; ++k) {
        const unsigned bit = random() & 1;
        first[k] = std::to_string(bit);
        second[k] = std::to_string(k % 7 == 3 ? 1 - bit : bit);
    }
    first[c.wide_at] = second[c.wide_at] = c.wide_token;
    if (c.narrow_at < c.wide_at) first[c.narrow_at] = second[c.narrow_at] = "-5";
    std::string text = "1 20000\n";
    for (int grid = 1; grid <= 2; ++grid)
        for (std::size_t k = 0; k < cells; ++k) {
            const std::string& cell = grid == 1 ? first[k] : second[k];
            if (grid == c.stop_grid && k == c.stop_at) {
                // Where the first grid stops, the second grid's cell there
                // is 0 (never read), so a clamp or a 0 stored in the wrong
                // place changes the count; where the second stops, the
                // first grid's cell decides.
                if (c.stop_token.empty()) return text;
                return text + c.stop_token + " 1 1 1 1";
            }
            text += cell;
            text += k % 100 == 99 ? '\n' : ' ';
        }
    return text;
}

std::vector<widening_case> widening_cases() {
    std::vector<widening_case> cases;
    const std::string wide_tokens[] = {"1000", "-129", "128", "2147483647", "-2147483648"};
    const std::string stop_tokens[] = {"x", "99999999999", "-99999999999", "+", ""};
    std::size_t token = 0;
    // Every position relative to batches of 7 and of 64, next to where the
    // storage grows, and the very last cell.
    std::vector<std::size_t> wide_positions;
    for (const std::size_t anchor : {4096U, 16384U})
        for (std::size_t r = 0; r < 8; ++r) wide_positions.push_back(anchor - 4 + r);
    for (const std::size_t r : {0U, 1U, 31U, 63U}) wide_positions.push_back(8192 + r);
    wide_positions.push_back(19999);
    // Widened from bits straight to words, or through bytes first: next to
    // the word, or from the fourth cell on, so that the bytes have grown
    // several times (4096, 8192, 16384, 20000 cells) when they widen.
    for (const std::size_t w : wide_positions)
        for (const std::size_t narrow_at : {w, w - 1, w - 7, w - 70, std::size_t{3}}) {
            const std::string& wide = wide_tokens[token++ % std::size(wide_tokens)];
            cases.push_back({w, wide, narrow_at, 0, 0, ""});
            for (const std::size_t offset : {0U, 1U, 9U}) {
                const std::string& stop = stop_tokens[token++ % std::size(stop_tokens)];
                if (w + offset < 20000) {
                    cases.push_back({w, wide, narrow_at, 1, w + offset, stop});
                    cases.push_back({w, wide, narrow_at, 2, w + offset, stop});
                }
                if (w >= offset + 1 && w - offset - 1 != narrow_at)
                    cases.push_back({w, wide, narrow_at, 2, w - offset - 1, stop});
            }
        }
    // Only bytes, never words.
    for (const std::size_t n : {4095U, 4096U, 8191U, 19999U}) {
        cases.push_back({n, "-7", 20000, 0, 0, ""});
        cases.push_back({n, "99", 20000, 2, n, "x"});
        cases.push_back({n, "-128", 20000, 2, 3, "-99999999999"});
    }
    cases.push_back({19999, "1000", 20000, 2, 19999, "2147483648"});  // a clamp equal to the widened cell
    cases.push_back({10, "2147483647", 20000, 2, 10, "2147483648"});
    return cases;
}

TEST(compare_grids, widening_keeps_every_cell_at_every_batch_position) {
    for (const widening_case& c : widening_cases()) {
        constexpr std::size_t blocks[] = {0, 61};
        constexpr std::size_t batches[] = {7, 64, default_batch_size};
        EXPECT_TRUE(agrees_with_the_stream(widening_input(c), {blocks, batches},
                                           "cell " + std::to_string(c.wide_at) + " " + c.wide_token + ", cell " +
                                               std::to_string(c.narrow_at) + " -5, grid " +
                                               std::to_string(c.stop_grid) + " stops at cell " +
                                               std::to_string(c.stop_at) + " on \"" + c.stop_token + '"'));
    }
}

}  // namespace
}  // namespace gridsim
