// Stripes of a regular file: where they are cut, and that the reader hands
// out every stripe's cells in file order, whoever read them.
#include "cell_buffer.hpp"
#include "reference.hpp"
#include "stripe_reader.hpp"
#include "stripe_source.hpp"
#include "striped_file.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

namespace gridsim {
namespace {

struct delivered {
    std::string bytes;
    std::uint64_t end;
    bool met_file_end;
};

// Everything the stripe delivers, read_some() asking for `buffer_size` bytes at a time.
delivered read_stripe(int fd, std::uint64_t begin, std::uint64_t end, bool cut_start, std::size_t buffer_size) {
    stripe_source source(fd, begin, end, cut_start);
    delivered out{{}, 0, false};
    std::vector<char> buffer(buffer_size);
    for (;;) {
        const read_result got = source.read_some(buffer);
        EXPECT_EQ(got.error, 0);
        if (got.count == 0) break;
        out.bytes.append(buffer.data(), got.count);
    }
    out.end = source.delivered_end();
    out.met_file_end = source.met_file_end();
    return out;
}

constexpr std::uint64_t open_end = stripe_source::open_end;

TEST(stripe_source, delivers_from_cut_to_cut) {
    struct stripe_case {
        std::string_view file;
        std::uint64_t begin, end;
        bool cut_start;
        std::string_view expected;  // leading spaces aside: the bytes before a start cut may come as spaces
        std::uint64_t expected_end;
        bool meets_file_end;  // before its end cut: what it delivered may go on in bytes the file has not yet
    };
    using namespace std::string_view_literals;
    const stripe_case cases[] = {
        {"12 34 56", 0, 4, false, "12 34 ", 6, false},           // to the cut at 4, which is at 5
        {"12 34 56", 0, 2, false, "12 ", 3, false},              // a cut at the end itself
        {"12 34 56", 0, 1, false, "12 ", 3, false},              // inside the first number
        {"12 34 56", 3, 6, true, "   56", 8, true},              // from the cut at 3 (at 5), to the file's end
        {"12 34 56", 2, 4, true, " 34 ", 6, false},              // a cut at the start itself
        {"12 34 56", 0, open_end, false, "12 34 56", 8, true},   // the tail after the stripes
        {"1234567 8", 2, 5, true, "", 2, false},                 // no cut before its end: nothing
        {"1234567 8", 2, 8, true, " 8", 9, true},                // from the cut, the number after it
        {"12", 5, 9, true, "", 5, true},                         // past the end
        {"12", 0, 1, false, "12", 2, true},                      // no cut after the end: the file's end
        {"1 2345678901 2", 0, 3, false, "1 2345678901 ", 13, false},
        {"1\v2\f3\r4\t5\n6 7", 0, 1, false, "1\v", 2, false},  // each whitespace byte cuts
        {"1\v2\f3\r4\t5\n6 7", 2, 4, true, "\f3\r", 6, false},
        {"1\v2\f3\r4\t5\n6 7", 2, 3, true, "", 2, false},  // its cut is at its end
        {"1\v2\f3\r4\t5\n6 7", 9, 10, true, "\n6 ", 12, false},
        {"1\0002\xa0"
         "3 4"sv,
         0, 1, false,
         "1\0002\xa0"
         "3 "sv,
         6, false},  // NUL and 0xA0 do not
        {"1\0002\xa0"
         "3 4"sv,
         1, 3, true, "", 1, false},
    };
    for (const stripe_case& c : cases) {
        const temporary_file file(c.file);
        for (const std::size_t buffer_size :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{4096}}) {
            const delivered got = read_stripe(file.fd(), c.begin, c.end, c.cut_start, buffer_size);
            const auto unspaced = [](std::string_view bytes) {
                return bytes.substr(std::min(bytes.size(), bytes.find_first_not_of(' ')));
            };
            EXPECT_EQ(unspaced(got.bytes), unspaced(c.expected))
                << "\"" << printable(c.file) << "\" [" << c.begin << ", " << c.end << ") in reads of " << buffer_size;
            EXPECT_EQ(got.end, c.expected_end)
                << "\"" << printable(c.file) << "\" [" << c.begin << ", " << c.end << ") in reads of " << buffer_size;
            EXPECT_EQ(got.met_file_end, c.meets_file_end)
                << "\"" << printable(c.file) << "\" [" << c.begin << ", " << c.end << ") in reads of " << buffer_size;
        }
    }
}

struct read_plan {
    std::size_t stripe_size;
    unsigned workers;
    bool reader_reads;  // or leaves every stripe to the workers
    std::size_t block_size;
};

class reader_reads_seam final : public striping_seam {
public:
    explicit reader_reads_seam(bool reads) : reads_(reads) {}
    bool reader_may_read_stripes() noexcept override { return reads_; }

private:
    bool reads_;
};

// Reads `input` after a two-byte number (where a scanner would stand) in
// stripes, from a file of `missing` bytes fewer than planned, and checks
// the cells of the clean stripes before the first that is not against the
// stream: the same values, in order, with nothing left out, and reading
// going on where the stream stood after them. Clean inputs of the planned
// size must read clean through every stripe.
testing::AssertionResult stripes_read_like_the_stream(const std::string& input, const read_plan& plan,
                                                      scan_kernel kernel, bool clean, std::size_t missing = 0) {
    std::string file_bytes = "7 ";
    file_bytes += input;
    const temporary_file file(file_bytes);
    reader_reads_seam seam(plan.reader_reads);
    const striped_file striped{.fd = file.fd(),
                               .offset = 0,
                               .size = file_bytes.size() + missing,
                               .stripe_size = plan.stripe_size,
                               .workers = plan.workers,
                               .seam = &seam};
    std::vector<std::int32_t> cells;
    std::uint64_t resume = 1;
    bool all_clean = true;
    std::uint32_t handed_out = 0;
    std::uint32_t stripe_count = 0;
    {
        stripe_reader reader({striped, 1, plan.block_size, kernel});
        stripe_count = reader.stripe_count();
        while (const stripe_cells* stripe = reader.next()) {
            if (stripe->stripe != handed_out++)
                return testing::AssertionFailure() << "stripe " << stripe->stripe << " handed out as " << handed_out - 1;
            if (!stripe->clean) {
                all_clean = false;
                break;
            }
            if (stripe->end < resume && stripe->count != 0)
                return testing::AssertionFailure() << "a stripe ends at " << stripe->end << " before " << resume;
            cells.insert(cells.end(), stripe->values.begin(), stripe->values.end());
            resume = std::max(resume, stripe->end);
        }
    }
    const auto describe = [&] {
        std::ostringstream out;
        out << '"' << printable(input) << "\" in stripes of " << plan.stripe_size << ", " << plan.workers
            << " workers, the reader " << (plan.reader_reads ? "reading" : "waiting") << ", blocks of "
            << plan.block_size << ", kernel " << name(kernel) << ", " << missing << " bytes missing";
        return out.str();
    };
    const std::vector<reference::scanned> stream = reference::scan_all(file_bytes);
    std::size_t ok = 0;
    while (ok < stream.size() && stream[ok].status == scan_status::ok) ++ok;
    // The first number is the one before the stripes.
    if (cells.size() + 1 > ok)
        return testing::AssertionFailure()
               << cells.size() << " cells, the stream reads " << ok - 1 << ": " << describe();
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (cells[k] != stream[k + 1].value)
            return testing::AssertionFailure() << "cell " << k << " is " << cells[k] << ", the stream reads "
                                               << stream[k + 1].value << ": " << describe();
    // Where a scanner reads on, the stream stood after the cells read or
    // between them and the next: only whitespace between.
    const std::uint64_t after_cells = stream[cells.size()].consumed;
    if (resume < after_cells ||
        file_bytes.find_first_not_of(" \t\n\v\f\r", static_cast<std::size_t>(after_cells)) < resume)
        return testing::AssertionFailure()
               << "reading goes on at " << resume << ", the cells end at " << after_cells << ": " << describe();
    if (resume > file_bytes.size())
        return testing::AssertionFailure() << "reading goes on at " << resume << ", past the file's end at "
                                           << file_bytes.size() << ": " << describe();
    if (clean && (!all_clean || handed_out != stripe_count))
        return testing::AssertionFailure() << "a clean input handed out " << handed_out << " of " << stripe_count
                                           << " stripes, " << (all_clean ? "all clean" : "not all clean") << ": "
                                           << describe();
    return testing::AssertionSuccess();
}

std::string random_cells(std::mt19937& random, std::size_t count, int range) {
    static constexpr const char* blanks[] = {" ", "\n", "\t", "\r\n", "  ", "\v", "\f", "\r"};
    std::string text;
    for (std::size_t k = 0; k < count; ++k) {
        switch (range) {
        case 0: text += static_cast<char>('0' + random() % 2); break;
        case 1: text += std::to_string(static_cast<int>(random() % 200) - 100); break;
        default: text += std::to_string(static_cast<std::int32_t>(random())); break;
        }
        text += blanks[random() % 8 < 6 ? 0 : random() % 8];
    }
    return text;
}

const read_plan read_plans[] = {
    {1, 1, true, int_scanner::default_block_size},
    {3, 2, false, 5},
    {7, 4, true, int_scanner::default_block_size},
    {16, 3, false, 7},
    {100, 8, true, 64},
    {1000, 2, false, 128},
};

TEST(stripe_reader, hands_out_every_cell_in_file_order_whoever_reads_it) {
    std::mt19937 random(2026);
    for (const scan_kernel kernel : kernels_to_test())
        for (int round = 0; round < 12; ++round) {
            const std::string input = random_cells(random, 200 + random() % 2000, round % 3);
            for (const read_plan& plan : read_plans)
                ASSERT_TRUE(stripes_read_like_the_stream(input, plan, kernel, true));
        }
}

// Runs of 0/1 cells (the scanner's one-digit runs) broken by a cell of
// another form or by other separators, at every place in a run, at block
// ends.
TEST(stripe_reader, reads_0_1_cells_with_any_other_cell_among_them_like_the_stream) {
    std::mt19937 random(7);
    for (const scan_kernel kernel : kernels_to_test())
        for (const char* odd : {"2", "+1", "01", "-0", "1  ", "0\r\n"})
            for (std::size_t at = 0; at < 300; at += 1 + random() % 40) {
                std::string input = random_cells(random, 600, 0);
                input.insert(2 * at, std::string(odd) + " ");
                for (const read_plan& plan : read_plans)
                    ASSERT_TRUE(stripes_read_like_the_stream(input, plan, kernel, true));
            }
}

// Whatever does not read cleanly ends the stripes at or before it; what they
// handed out before is the stream's.
TEST(stripe_reader, stops_at_or_before_the_first_failed_read) {
    std::mt19937 random(99);
    const std::string strays[] = {"x",
                                  "-",
                                  "+ 1",
                                  "--1",
                                  "2147483648",
                                  "-2147483649",
                                  "99999999999999999999",
                                  "\xa0",
                                  "1.5",
                                  std::string(1, '\0'),
                                  std::string(3000, '7')};
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::string& stray : strays)
            for (int round = 0; round < 6; ++round) {
                std::string input = random_cells(random, 400, round % 3);
                const std::size_t at = input.find(' ', random() % input.size());
                std::string inserted = " ";
                inserted += stray;
                input.insert(at == std::string::npos ? input.size() : at, inserted);
                for (const read_plan& plan : read_plans)
                    ASSERT_TRUE(stripes_read_like_the_stream(input, plan, kernel, false));
            }
}

// Numbers glued by their signs ("-1-1") hold more cells than a stripe has
// room for; that stripe is unclean and the rest is left to one scanner.
TEST(stripe_reader, leaves_a_stripe_with_more_cells_than_room_to_the_scanner) {
    std::string input = "1 ";
    for (int k = 0; k < 10000; ++k) input += "-1";
    input += " 5 6\n";
    for (const scan_kernel kernel : kernels_to_test())
        for (const read_plan& plan : read_plans) ASSERT_TRUE(stripes_read_like_the_stream(input, plan, kernel, false));
}

// A file shorter than planned, as when it is cut before or while it is read:
// the stripe that meets its end is not clean, and nothing after it is
// handed out, so reading goes on from before that end, never past it.
TEST(stripe_reader, stops_at_the_stripe_that_meets_the_end_of_the_file) {
    std::mt19937 random(5);
    for (const scan_kernel kernel : kernels_to_test())
        for (const std::size_t missing : {std::size_t{1}, std::size_t{10}, std::size_t{500}, std::size_t{5000}})
            for (int round = 0; round < 4; ++round) {
                const std::string input = random_cells(random, 300 + random() % 300, round % 3);
                for (const read_plan& plan : read_plans)
                    ASSERT_TRUE(stripes_read_like_the_stream(input, plan, kernel, false, missing));
            }
}

#ifdef __linux__
// taskset, a cpuset or a batch system may give the process fewer cores than
// the machine has; workers beside the reader on its one core would only
// take turns with it.
TEST(striped_file, has_a_worker_for_each_core_the_process_may_run_on_but_one) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<std::size_t> cores;
    for (std::size_t c = 0; c < static_cast<std::size_t>(CPU_SETSIZE); ++c)
        if (CPU_ISSET(c, &allowed)) cores.push_back(c);
    const temporary_file file("1 2\n3 4\n3 5\n");
    const auto run_on = [](std::span<const std::size_t> some) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (const std::size_t c : some) CPU_SET(c, &set);
        return ::sched_setaffinity(0, sizeof set, &set) == 0;
    };
    std::optional<striped_file> on_one, on_two;
    if (run_on(std::span(cores).first(1))) on_one = striped_file_of(file.fd());
    if (cores.size() >= 2 && run_on(std::span(cores).first(2))) on_two = striped_file_of(file.fd());
    ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_FALSE(on_one.has_value());
    if (cores.size() < 2) GTEST_SKIP() << "this process may run on one core only: two cores not checked";
    ASSERT_TRUE(on_two.has_value());
    EXPECT_EQ(on_two->workers, 1U);
}
#endif

}  // namespace
}  // namespace gridsim
