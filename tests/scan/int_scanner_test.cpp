#include "scan/byte_classes.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <random>
#include <span>
#include <string>

namespace gridsim {
namespace {

using reference::scanned;

// Checks every extraction of `input`, whole and in small blocks, with every
// kernel, against the standard library's.
testing::AssertionResult scans_like_the_stream(std::string_view input) {
    const auto expected = reference::scan_all(input);
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t block_size : block_sizes) {
            const auto actual = scan_all(input, block_size, kernel);
            if (actual == expected) continue;
            auto failure = testing::AssertionFailure() << "input \"" << printable(input) << "\" in blocks of "
                                                       << block_size << ", kernel " << name(kernel) << ":\n";
            for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
                failure << "  #" << i << " got ";
                if (i < actual.size()) failure << actual[i];
                failure << ", stream ";
                if (i < expected.size()) failure << expected[i];
                failure << "\n";
            }
            return failure;
        }
    return testing::AssertionSuccess();
}

struct first_scan_case {
    const char* name;  // the test's name: what the row pins
    std::string input;
    std::int32_t value;  // 777 when nothing is stored
    scan_status status;
    std::uint64_t consumed;
};

// Failures print the input, not the row's bytes.
// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest calls
void PrintTo(const first_scan_case& row, std::ostream* out) { *out << '"' << printable(row.input) << '"'; }

class first_scan : public testing::TestWithParam<first_scan_case> {};

// Each row pins one rule; the reference must agree with the pinned row, and
// the scanner with both, in every block size.
TEST_P(first_scan, stores_reports_and_consumes_like_the_stream) {
    const first_scan_case& row = GetParam();
    const scanned pinned{row.value, row.status, row.consumed};
    ASSERT_EQ(reference::scan_all(row.input).front(), pinned)
        << "reference disagrees on \"" << printable(row.input) << '"';
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t block_size : block_sizes)
            EXPECT_EQ(scan_all(row.input, block_size, kernel).front(), pinned)
                << "input \"" << printable(row.input) << "\" in blocks of " << block_size << ", kernel "
                << name(kernel);
}

using s = scan_status;
const first_scan_case first_scan_rules[] = {
    // whitespace: exactly the six classic-locale bytes
    {"empty_input_stores_nothing", "", 777, s::end_of_input, 0},
    {"only_whitespace_stores_nothing", " \t\n\v\f\r", 777, s::end_of_input, 6},
    {"all_six_whitespace_bytes_are_skipped", " \v\f\r\t7", 7, s::ok, 6},
    {"crlf_is_whitespace", "\r\n5\r\n", 5, s::ok, 3},
    {"nul_is_not_whitespace", std::string("\0 5", 3), 0, s::no_digits, 0},
    {"nbsp_is_not_whitespace", "\xa0 5", 0, s::no_digits, 0},
    {"file_separator_0x1c_is_not_whitespace", "\0345", 0, s::no_digits, 0},
    {"next_line_0x85_is_not_whitespace", "\2055", 0, s::no_digits, 0},
    // signs: one, consumed even when no digit follows
    {"plus_sign", "+5", 5, s::ok, 2},
    {"minus_sign", "-5", -5, s::ok, 2},
    {"minus_zero", "-0", 0, s::ok, 2},
    {"lone_minus_is_consumed", "-", 0, s::no_digits, 1},
    {"lone_plus_is_consumed", "+", 0, s::no_digits, 1},
    {"sign_then_letter_consumes_the_sign", "-x", 0, s::no_digits, 1},
    {"plus_minus_consumes_one_sign", "+-1", 0, s::no_digits, 1},
    {"double_minus_consumes_one_sign", "--1", 0, s::no_digits, 1},
    {"sign_then_blank_is_no_number", "- 5", 0, s::no_digits, 1},
    {"letter_is_no_number", "x", 0, s::no_digits, 0},
    // the number ends at the first byte that is not a digit
    {"letters_end_the_number", "12abc", 12, s::ok, 2},
    {"hex_prefix_ends_at_x", "0x10", 0, s::ok, 1},
    {"exponent_ends_the_number", "1e5", 1, s::ok, 1},
    {"comma_ends_the_number", "1,000", 1, s::ok, 1},
    {"point_ends_the_number", "3.5", 3, s::ok, 1},
    {"minus_after_digits_ends_the_number", "7-8", 7, s::ok, 1},
    // range: clamp to the nearest limit, every digit consumed
    {"int32_max_reads", "2147483647", 2147483647, s::ok, 10},
    {"one_above_int32_max_clamps", "2147483648", INT32_MAX, s::out_of_range, 10},
    {"int32_min_reads", "-2147483648", INT32_MIN, s::ok, 11},
    {"one_below_int32_min_clamps", "-2147483649", INT32_MIN, s::out_of_range, 11},
    {"two_to_the_32_clamps", "4294967296", INT32_MAX, s::out_of_range, 10},
    {"twenty_digits_clamp", "99999999999999999999", INT32_MAX, s::out_of_range, 20},
    {"above_uint64_negative_clamps", "-18446744073709551617", INT32_MIN, s::out_of_range, 21},
    {"thirty_eight_digits_clamp_and_are_consumed", "+99999999999999999999999999999999999999x", INT32_MAX,
     s::out_of_range, 39},
    // leading zeros never overflow
    {"leading_zeros_before_int32_max", "00000000000000000000000000000002147483647", INT32_MAX, s::ok, 41},
    {"leading_zeros_before_int32_min", "-000000000000000000000002147483648", INT32_MIN, s::ok, 34},
    {"leading_zeros_before_an_overflow", "00000000000000000000000000000002147483648", INT32_MAX, s::out_of_range, 41},
    {"only_zeros", "0000000000000000000000000", 0, s::ok, 25},
};
INSTANTIATE_TEST_SUITE_P(rules, first_scan, testing::ValuesIn(first_scan_rules),
                         [](const testing::TestParamInfo<first_scan_case>& row) { return row.param.name; });

TEST(int_scanner, sequences_of_numbers_match_the_stream) {
    for (const char* input : {"1 -2 +3\n\t4x", "3 3\r\n1 0 1\r\n0 1 0\r\n", "5 5", "5 5 ", "1 2 - 3",
                              "1 2 99999999999 3", "1\v2\f3\r4", "  8\n\n\n"})
        EXPECT_TRUE(scans_like_the_stream(input));
    // A NUL inside: a std::string of three bytes, not a C string that ends there.
    EXPECT_TRUE(scans_like_the_stream(std::string("1\0002", 3)));
}

// Both sides of every power of ten and of both ends of the range, with and
// without a sign, with and without leading zeros.
TEST(int_scanner, boundary_values_match_the_stream) {
    std::vector<std::int64_t> centres{0, INT32_MAX, INT32_MIN, UINT32_MAX, std::int64_t{1} << 32};
    for (std::int64_t power = 1; power <= 10'000'000'000'000'000; power *= 10) centres.push_back(power);
    for (const std::int64_t centre : centres)
        for (std::int64_t delta = -1; delta <= 1; ++delta)
            for (const char* sign : {"", "+", "-"})
                for (const std::size_t zeros : {0U, 1U, 12U}) {
                    const std::int64_t v = centre + delta;
                    std::string text(v < 0 ? "-" : sign);
                    text.append(zeros, '0').append(std::to_string(v < 0 ? -v : v));
                    EXPECT_TRUE(scans_like_the_stream(text + " "));
                    EXPECT_TRUE(scans_like_the_stream(text));
                }
}

// Numbers whose digits begin with the range's edge and go on: the clamp
// must hold however they fall across blocks (scans_like_the_stream reads
// them in blocks of every small size).
TEST(int_scanner, numbers_past_the_range_that_begin_with_its_edge_clamp_across_blocks) {
    for (const char* digits : {"2147483648", "21474836480", "2147483648000000000000", "21474836479", "2147483647"})
        for (const char* sign : {"", "+", "-"})
            for (const char* after : {"", " ", "x", " 5"}) {
                const std::string text = std::string(sign) + digits + after;
                EXPECT_TRUE(scans_like_the_stream(text));
                EXPECT_TRUE(scans_like_the_stream("   " + text));
            }
}

TEST(int_scanner, random_byte_soup_matches_the_stream) {
    // Bytes that matter to the rules, weighted towards digits and blanks.
    static constexpr char alphabet[] = "0000123456789999  \t\n\r\v\f+-x\xa0";
    std::mt19937 random(20261220);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);  // includes the NUL
    std::uniform_int_distribution<std::size_t> length(0, 40);
    for (int round = 0; round < 3000; ++round) {
        std::string input;
        for (std::size_t i = length(random); i > 0; --i) input += alphabet[pick(random)];
        ASSERT_TRUE(scans_like_the_stream(input));
    }
}

// scan_into() over `input` in spans of `span_size` until the first failure:
// one result per extraction, as scan_all() gives, except that consumed() is
// only observed at the end of each span (elsewhere it is `unobserved`).
constexpr std::uint64_t unobserved = UINT64_MAX;
std::vector<scanned> scan_all_in_spans(std::string_view input, std::size_t block_size, std::size_t span_size,
                                       scan_kernel kernel) {
    memory_source source(input, block_size);
    int_scanner scanner(source, int_scanner::default_block_size, kernel);
    std::vector<scanned> results;
    std::vector<std::int32_t> span(span_size);
    for (;;) {
        std::fill(span.begin(), span.end(), 777);
        const scan_many_result read = scanner.scan_into(span);
        for (std::size_t k = 0; k < read.count; ++k) results.push_back({span[k], s::ok, unobserved});
        if (!read) results.push_back({span[read.count], read.status, unobserved});
        results.back().consumed = scanner.consumed();
        if (!read) return results;
    }
}

// Cells from `cell` with one separator each, the shapes the scanner reads
// in runs, broken now and then by what must end a run: a stray cell, a
// separator that is not one whitespace byte (bytes next to the digit and
// whitespace ranges among them), the end of the input.
template <class Cell>
std::string cell_soup(std::mt19937& random, Cell cell) {
    static constexpr std::string_view separators[] = {" ", "\n", "\t", "\r", "\v", "\f"};
    static constexpr std::string_view stray_cells[] = {
        "12",  "-3",  "+4", "x", "99999999999", "007", "/", ":", "\xa0", "2147483648", "-2147483649", "00000000000123",
        "+-5", "7-8", "-",  "+"};
    static constexpr std::string_view stray_separators[] = {"  ", "\r\n", "\x08", "\x0e", "\x1f", "!", {"\0", 1}, ""};
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<std::size_t> separator(0, std::size(separators) - 1),
        stray_cell(0, std::size(stray_cells) - 1), stray_separator(0, std::size(stray_separators) - 1);
    std::string text;
    for (std::size_t cells = std::uniform_int_distribution<std::size_t>(0, 120)(random); cells > 0; --cells) {
        if (percent(random) < 3)
            text += stray_cells[stray_cell(random)];
        else
            text += cell(random);
        if (percent(random) < 3)
            text += stray_separators[stray_separator(random)];
        else
            text += separators[percent(random) < 80 ? 0 : separator(random)];
    }
    if (!text.empty() && percent(random) < 50) text.pop_back();
    return text;
}

std::string one_digit(std::mt19937& random) {
    return std::string(1, static_cast<char>('0' + std::uniform_int_distribution<int>(0, 9)(random)));
}

// Any int32, signed or not, of any length, now and then with leading zeros.
std::string any_int32(std::mt19937& random) {
    const auto v = static_cast<std::int32_t>(random());
    const int digits = std::uniform_int_distribution<int>(1, 10)(random);
    std::int64_t value = v;
    for (int k = 10; k > digits; --k) value /= 10;  // shorter values as often as long ones
    std::string text = value < 0 ? "-" : (random() % 8 == 0 ? "+" : "");
    if (random() % 16 == 0) text += "0";
    return text + std::to_string(value < 0 ? -value : value);
}

// -99..99 with or without a sign, now and then with a leading zero: the
// shapes of small-valued grids.
std::string short_signed(std::mt19937& random) {
    const int value = std::uniform_int_distribution<int>(-99, 99)(random);
    std::string text = value < 0 ? "-" : (random() % 8 == 0 ? "+" : "");
    if (random() % 16 == 0 && (value > -10 && value < 10)) text += "0";
    return text + std::to_string(value < 0 ? -value : value);
}

// 0 or 1, now and then in another form of the same value or another value.
std::string zero_or_one(std::mt19937& random) {
    static constexpr std::string_view others[] = {"2", "+1", "01", "-0", "00", "10", "-1"};
    if (random() % 32 == 0) return std::string(others[random() % std::size(others)]);
    return random() % 2 == 0 ? "0" : "1";
}

// Whether `got` has the stream's extractions, value, status and (where it
// was observed) bytes consumed; else which one first differs.
testing::AssertionResult same_extractions(const std::vector<scanned>& got, const std::vector<scanned>& expected) {
    std::size_t k = 0;
    while (k < got.size() && k < expected.size() && got[k].value == expected[k].value &&
           got[k].status == expected[k].status &&
           (got[k].consumed == unobserved || got[k].consumed == expected[k].consumed))
        ++k;
    if (k == got.size() && k == expected.size()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "extraction " << k << " is "
                                       << (k < got.size() ? ::testing::PrintToString(got[k]) : "missing")
                                       << ", the stream's "
                                       << (k < expected.size() ? ::testing::PrintToString(expected[k]) : "missing");
}

// Scans `input` with every kernel in spans and blocks of many sizes, blocks
// from one byte to beyond the 64 bytes that runs of wide cells need, spans
// on both sides of each kernel's widest test, against the stream.
void expect_every_span_and_block_like_the_stream(const std::string& input) {
    const std::vector<scanned> expected = reference::scan_all(input);
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t block_size : {0U, 1U, 2U, 3U, 7U, 8U, 15U, 16U, 17U, 31U, 32U, 33U, 47U, 64U, 100U})
            for (const std::size_t span_size : {1U, 3U, 4U, 5U, 7U, 8U, 9U, 15U, 16U, 17U, 33U, 4096U}) {
                const std::vector<scanned> got = scan_all_in_spans(input, block_size, span_size, kernel);
                ASSERT_TRUE(same_extractions(got, expected))
                    << "input \"" << printable(input) << "\" in blocks of " << block_size << ", spans of " << span_size
                    << ", kernel " << name(kernel);
            }
}

// The shapes of run each kernel has a path for: one-digit cells (0-9
// grids), numbers of up to ten digits with or without a sign, and numbers
// of one or two digits with an optional sign (small-valued grids).
struct cell_runs {
    const char* name;
    std::string (*cell)(std::mt19937&);
    unsigned seed;
};
const cell_runs cell_run_shapes[] = {
    {"one_digit", one_digit, 1220},
    {"wide", any_int32, 2012},
    {"short_signed", short_signed, 109},
};

class runs_of_cells : public testing::TestWithParam<cell_runs> {};

TEST_P(runs_of_cells, match_the_stream_in_every_span_and_block) {
    std::mt19937 random(GetParam().seed);
    for (int round = 0; round < 300; ++round) {
        ASSERT_NO_FATAL_FAILURE(expect_every_span_and_block_like_the_stream(cell_soup(random, GetParam().cell)));
    }
}

INSTANTIATE_TEST_SUITE_P(shapes, runs_of_cells, testing::ValuesIn(cell_run_shapes),
                         [](const auto& shape) { return std::string(shape.param.name); });

// Runs longer than any block: the scanner keeps only a few bytes of state.
TEST(int_scanner, runs_longer_than_a_block_are_one_token) {
    const std::string zeros(3 << 20, '0');
    const std::string blanks(3 << 20, ' ');
    struct row {
        std::string input;
        scanned expected;
    };
    const row rows[] = {
        {zeros + "2147483647 1", {INT32_MAX, s::ok, zeros.size() + 10}},
        {"-" + zeros + "2147483648", {INT32_MIN, s::ok, zeros.size() + 11}},
        {zeros + "2147483648", {INT32_MAX, s::out_of_range, zeros.size() + 10}},
        {"1" + zeros, {INT32_MAX, s::out_of_range, zeros.size() + 1}},
        {blanks + "-42" + blanks, {-42, s::ok, blanks.size() + 3}},
        {blanks, {777, s::end_of_input, blanks.size()}},
        {blanks + "+" + blanks, {0, s::no_digits, blanks.size() + 1}},
    };
    for (const scan_kernel kernel : kernels_to_test())
        for (const row& r : rows)
            for (const std::size_t block_size : {std::size_t{0}, std::size_t{4093}})
                EXPECT_EQ(scan_all(r.input, block_size, kernel).front(), r.expected)
                    << "input \"" << printable(r.input) << "\" in blocks of " << block_size << ", kernel "
                    << name(kernel);
}

// Delivers its bytes, then fails with EIO instead of ending.
class failing_source final : public byte_source {
public:
    explicit failing_source(std::string_view bytes) : bytes_(bytes) {}
    read_result read_some(std::span<char> buffer) noexcept override {
        if (bytes_.empty()) return {0, EIO};
        const std::size_t count = std::min(bytes_.size(), buffer.size());
        std::copy_n(bytes_.data(), count, buffer.data());
        bytes_.remove_prefix(count);
        return {count, 0};
    }

private:
    std::string_view bytes_;
};

TEST(int_scanner, a_failed_read_is_reported_with_its_errno) {
    // Every place a read can fail: before a token, in blanks, in digits,
    // after a sign, between tokens.
    for (const std::string_view before : {"", "  ", "12", "-", "7 "}) {
        failing_source source(before);
        int_scanner scanner(source);
        std::int32_t value = 777;
        scan_result result = scanner.scan(value);
        if (before == "7 ") {
            ASSERT_TRUE(result);
            result = scanner.scan(value);
        }
        EXPECT_EQ(result.status, s::read_error) << "after \"" << before << '"';
        EXPECT_EQ(scanner.error(), EIO);
    }
}

// The misses that check_a_near_miss_in_every_place() puts in.
struct near_misses {
    std::span<const std::string_view> cells;
    std::span<const std::string_view> separators;
};

// Plain cells, cell_at(j) for cell j of `count`, each followed by a space
// (a newline after every `per_line`th), given to `check` once for each miss
// at each of the first `places` cells: the cell made one of misses.cells,
// or its separator one of misses.separators.
template <class CellAt, class Check>
void check_a_near_miss_in_every_place(std::size_t count, std::size_t per_line, CellAt cell_at, std::size_t places,
                                      near_misses misses, Check check) {
    const auto with_miss = [&](std::size_t place, std::string_view cell, std::string_view separator) {
        std::string input;
        for (std::size_t j = 0; j < count; ++j) {
            input += j == place && !cell.empty() ? std::string(cell) : cell_at(j);
            input += j == place && !separator.empty() ? separator
                                                      : std::string_view(j % per_line == per_line - 1 ? "\n" : " ");
        }
        return input;
    };
    for (std::size_t place = 0; place < places; ++place) {
        for (const std::string_view miss : misses.cells) ASSERT_NO_FATAL_FAILURE(check(with_miss(place, miss, "")));
        for (const std::string_view miss : misses.separators)
            ASSERT_NO_FATAL_FAILURE(check(with_miss(place, "", miss)));
    }
}

// 60 plain numbers of one to ten digits, a third of them signed, with one of
// them, at every place across several 64-byte windows, made a number the
// ten-digit runs must leave to the general path (too long, clamped, INT32_MIN,
// stray signs and bytes) or given a separator next to the whitespace bytes, a
// sign, or two whitespace bytes, which such a run reads on.
TEST(int_scanner, wide_runs_stop_at_a_near_miss_in_every_place) {
    constexpr std::string_view cell_misses[] = {"00000000012",
                                                "12345678901",
                                                "2147483648",
                                                "-2147483648",
                                                "-2147483649",
                                                "4294967296",
                                                "9999999999",
                                                "1234567890123456789",
                                                "10000000000000000005",
                                                "0000000000000000000001",
                                                "+-5",
                                                "5-3",
                                                "-",
                                                "+",
                                                "x",
                                                "x5",
                                                "\xa0"};
    constexpr std::string_view separator_misses[] = {"\x08", "\x0e", "\x1f", "!", {"\0", 1}, "-", "+", "  ", "\r\n"};
    const auto number = [](std::size_t j) {
        static constexpr std::string_view digits = "2147483647";
        return std::string(j % 3 == 0 ? "-" : "") + std::string(digits.substr(0, 1 + j * 7 % 10));
    };
    check_a_near_miss_in_every_place(60, 9, number, 60, {cell_misses, separator_misses}, [](const std::string& input) {
        expect_every_span_and_block_like_the_stream(input);
    });
}

// scan_bits() for `count` cells, then scan_into() for one, and again, until
// the first failure: one result per extraction, as scan_all() gives, with
// consumed() observed after each call. Checks on the way that scan_bits()
// writes each word it touches whole, with 0 past its last cell.
std::vector<scanned> scan_all_with_bits(std::string_view input, std::size_t block_size, std::size_t count,
                                        scan_kernel kernel) {
    memory_source source(input, block_size);
    int_scanner scanner(source, int_scanner::default_block_size, kernel);
    std::vector<scanned> results;
    std::vector<std::uint64_t> words((count + 63) / 64);
    for (;;) {
        std::fill(words.begin(), words.end(), 0xaaaaaaaaaaaaaaaaULL);
        const std::size_t read = scanner.scan_bits(words, count);
        EXPECT_LE(read, count);
        for (std::size_t k = 0; k < read; ++k)
            results.push_back({static_cast<std::int32_t>((words[k / 64] >> (k % 64)) & 1), s::ok, unobserved});
        if (read % 64 != 0) {
            EXPECT_EQ(words[read / 64] >> (read % 64), 0U) << "bits past the last cell";
        }
        if (read != 0) results.back().consumed = scanner.consumed();
        std::int32_t value = 777;
        const scan_result one = scanner.scan(value);
        results.push_back({value, one.status, scanner.consumed()});
        if (!one) return results;
    }
}

// Checks scan_all_with_bits() on `input` against the stream with every
// kernel, in blocks of many sizes and calls of many counts.
void expect_bits_like_the_stream(const std::string& input) {
    const std::vector<scanned> expected = reference::scan_all(input);
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t block_size : {0U, 1U, 2U, 7U, 16U, 31U, 32U, 33U, 100U, 129U, 300U})
            for (const std::size_t count : {1U, 3U, 4U, 5U, 8U, 15U, 16U, 17U, 63U, 64U, 65U, 100U, 128U, 4096U}) {
                const std::vector<scanned> got = scan_all_with_bits(input, block_size, count, kernel);
                ASSERT_TRUE(same_extractions(got, expected))
                    << "input \"" << printable(input) << "\" in blocks of " << block_size << ", " << count
                    << " bits a call, kernel " << name(kernel);
            }
}

TEST(int_scanner, bits_of_0_1_cells_match_the_stream_in_every_count_and_block) {
    std::mt19937 random(4000);
    for (int round = 0; round < 300; ++round)
        ASSERT_NO_FATAL_FAILURE(expect_bits_like_the_stream(cell_soup(random, zero_or_one)));
}

// The one table of byte classes is the stream's: its whitespace is what
// `>>` skips in the classic locale, its digits what it reads.
TEST(byte_classes, are_the_streams_whitespace_digits_and_signs) {
    const std::locale& classic = std::locale::classic();
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const auto byte = static_cast<unsigned char>(b);
        EXPECT_EQ(detail::is_space(byte), std::isspace(c, classic)) << "byte " << b;
        EXPECT_EQ(detail::is_digit(byte), std::isdigit(c, classic)) << "byte " << b;
        EXPECT_EQ(detail::is_sign(byte), c == '-' || c == '+') << "byte " << b;
    }
}

// Every byte value in each place where a kernel's tests class bytes: as the
// separator of every shape of run (one-digit, 0/1, short signed, wide), as
// the first byte of a cell, and after a sign. Each kernel must read them
// as the stream does, which reads them as the table classes them.
TEST(int_scanner, every_kernel_reads_every_byte_value_as_the_byte_classes_have_it) {
    const auto repeated = [](std::string_view cell, char separator, int times) {
        std::string text;
        for (int k = 0; k < times; ++k) {
            text += cell;
            text += separator;
        }
        return text;
    };
    for (int b = 0; b < 256; ++b) {
        const auto c = static_cast<char>(b);
        const std::string inputs[] = {
            repeated("1", c, 48),
            repeated("12", c, 30),
            repeated("-5", c, 30),
            repeated("-1234567", c, 24),
            repeated("1234567890", c, 20),
            repeated("5", ' ', 20) + c + repeated("5", ' ', 20),
            repeated("-", c, 2) + repeated("7", ' ', 40),
            repeated("+15", ' ', 20) + '+' + c + repeated("15", ' ', 20),
        };
        for (const std::string& input : inputs) {
            const std::vector<scanned> expected = reference::scan_all(input);
            for (const scan_kernel kernel : kernels_to_test())
                for (const std::size_t block_size : {0U, 33U}) {
                    ASSERT_TRUE(same_extractions(scan_all_in_spans(input, block_size, 4096, kernel), expected))
                        << "byte " << b << " in \"" << printable(input) << "\", blocks of " << block_size << ", kernel "
                        << name(kernel);
                }
        }
        const std::string bits = repeated("1", ' ', 20) + repeated("0", c, 100) + repeated("1", ' ', 20);
        const std::vector<scanned> expected = reference::scan_all(bits);
        for (const scan_kernel kernel : kernels_to_test())
            ASSERT_TRUE(same_extractions(scan_all_with_bits(bits, 0, 4096, kernel), expected))
                << "byte " << b << " in \"" << printable(bits) << "\" read as bits, kernel " << name(kernel);
    }
}

// 200 plain 0/1 cells with one of them, at every place across the widest
// test (128 bytes) and past it, made a byte that is nearly a bit cell: a
// digit or byte next to '0' and '1', or a separator next to the whitespace
// bytes; or two separators there, so that a lone cell puts every later
// word at another bit offset.
TEST(int_scanner, bits_stop_at_a_near_miss_in_every_place) {
    constexpr std::string_view cell_misses[] = {"2", "9", "/", ":", "+", "-"};
    constexpr std::string_view separator_misses[] = {"\x08", "\x0e", "\x1f", "!", "\xa0", "  ", "\r\n"};
    const auto bit = [](std::size_t j) { return std::string(j * 7 % 3 == 0 ? "1" : "0"); };
    check_a_near_miss_in_every_place(200, 50, bit, 140, {cell_misses, separator_misses},
                                     [](const std::string& input) { expect_bits_like_the_stream(input); });
}

// The program reads with the widest kernel this processor runs; where the
// run says which that is (GRIDSIM_EXPECT_WIDEST, as the older-x86 runs
// under qemu do), it is that one.
TEST(scan_kernel, the_program_picks_the_widest_kernel_that_runs_here) {
    const std::vector<scan_kernel> runnable = runnable_kernels();
    ASSERT_FALSE(runnable.empty());
    EXPECT_EQ(name(widest_kernel()), name(runnable.back()));
    if (const char* const expected = std::getenv("GRIDSIM_EXPECT_WIDEST")) {
        EXPECT_EQ(name(widest_kernel()), expected);
    }
}

// The tests above run every kernel that this processor runs; this one names
// each kernel the build has, so that one the processor lacks shows as a
// skip, never as a silent pass. Where it runs, runs of one-digit cells and
// of ten-digit signed ones as long as its widest tests (sixteen one-digit
// cells to 32 bytes, eight wide ones to 64), and longer or shorter by a cell,
// read as the stream reads them.
class every_built_kernel : public testing::TestWithParam<scan_kernel> {};

TEST_P(every_built_kernel, reads_its_widest_runs_like_the_stream_or_is_skipped) {
    const scan_kernel kernel = GetParam();
    if (!runs_here(kernel)) GTEST_SKIP() << "this processor lacks the " << name(kernel) << " kernel";
    std::vector<std::string> inputs;
    for (const std::size_t cells : {15U, 16U, 17U, 31U, 32U, 33U}) {
        std::string input;
        for (std::size_t k = 0; k < cells; ++k) input += {static_cast<char>('0' + k % 10), k % 5 == 4 ? '\n' : ' '};
        inputs.push_back(input);
    }
    for (const std::size_t cells : {4U, 5U, 7U, 8U, 9U, 16U, 17U}) {
        std::string input;
        for (std::size_t k = 0; k < cells; ++k) {
            input += k % 2 == 0 ? "-" : "";
            input += std::to_string(2147483647 - k * 7919);
            input += ' ';
        }
        inputs.push_back(input);
    }
    for (const std::string& input : inputs) {
        const std::vector<scanned> expected = reference::scan_all(input);
        const std::vector<scanned> got = scan_all_in_spans(input, 0, 4096, kernel);
        ASSERT_EQ(got.size(), expected.size()) << "input \"" << printable(input) << '"';
        for (std::size_t k = 0; k < got.size(); ++k)
            EXPECT_TRUE(got[k].value == expected[k].value && got[k].status == expected[k].status)
                << "input \"" << printable(input) << "\", extraction " << k << ": " << testing::PrintToString(got[k])
                << ", the stream's " << testing::PrintToString(expected[k]);
    }
}

INSTANTIATE_TEST_SUITE_P(kernels, every_built_kernel, testing::ValuesIn(built_kernels()),
                         [](const testing::TestParamInfo<scan_kernel>& kernel) {
                             return std::string(name(kernel.param));
                         });

}  // namespace
}  // namespace gridsim
