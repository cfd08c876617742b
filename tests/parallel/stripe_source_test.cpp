// Stripes of a regular file: where they are cut, and which files are read
// in stripes on how many threads.
#include "parallel/stripe_source.hpp"
#include "parallel/striped_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// Everything the stripe delivers, read_some() asking for `buffer_size`
// bytes at a time, from a source used for another stripe before.
delivered read_stripe(int fd, std::uint64_t begin, std::uint64_t end, bool cut_start, std::size_t buffer_size) {
    stripe_source source(fd);
    std::vector<char> buffer(buffer_size);
    source.reset(0, 1, false);
    while (source.read_some(buffer).count != 0) {
    }
    source.reset(begin, end, cut_start);
    delivered out{{}, 0, false};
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
        {"12 34 56", 0, 4, false, "12 34 ", 6, false},          // to the cut at 4, which is at 5
        {"12 34 56", 0, 2, false, "12 ", 3, false},             // a cut at the end itself
        {"12 34 56", 0, 1, false, "12 ", 3, false},             // inside the first number
        {"12 34 56", 3, 6, true, "   56", 8, true},             // from the cut at 3 (at 5), to the file's end
        {"12 34 56", 2, 4, true, " 34 ", 6, false},             // a cut at the start itself
        {"12 34 56", 0, open_end, false, "12 34 56", 8, true},  // the tail after the stripes
        {"1234567 8", 2, 5, true, "", 2, false},                // no cut before its end: nothing
        {"1234567 8", 2, 8, true, " 8", 9, true},               // from the cut, the number after it
        {"12", 5, 9, true, "", 5, true},                        // past the end
        {"12", 0, 1, false, "12", 2, true},                     // no cut after the end: the file's end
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
            SCOPED_TRACE(testing::Message() << '"' << printable(c.file) << "\" [" << c.begin << ", " << c.end
                                            << ") in reads of " << buffer_size);
            EXPECT_EQ(unspaced(got.bytes), unspaced(c.expected));
            EXPECT_EQ(got.end, c.expected_end);
            EXPECT_EQ(got.met_file_end, c.meets_file_end);
        }
    }
}

// The stripes stop short of the planned end by a tail that one scanner
// reads after them, and are worth it only in number.
TEST(striped_file, plans_stripes_up_to_the_tail) {
    struct plan_case {
        std::uint64_t size, from;
        std::size_t stripe_size;
        std::uint64_t striped_end, stripes;
    };
    constexpr std::uint64_t kib = 1024;
    const plan_case cases[] = {
        {100, 10, 16, 84, 5},  // a tail of one stripe when stripes are small: [10, 84) in 5, the last short
        {100, 10, 15, 85, 5},
        {100, 90, 16, 90, 0},                                             // nothing left before the tail
        {kib * 20 * 1024, 7, 512 * kib, kib * 20 * 1024 - 64 * kib, 40},  // a tail of 64 KiB
    };
    for (const plan_case& c : cases) {
        const striped_file file{.fd = -1, .offset = 0, .size = c.size, .stripe_size = c.stripe_size, .readers = 2};
        SCOPED_TRACE(testing::Message() << c.size << " bytes from " << c.from << " in stripes of " << c.stripe_size);
        EXPECT_EQ(file.striped_end(c.from), c.striped_end);
        EXPECT_EQ(file.stripe_count(c.from), c.stripes);
        EXPECT_EQ(file.worth_striping(c.from), c.stripes >= file.fewest_stripes);
    }
}

// The default plan stripes a file from 16 stripes of 512 KiB after the
// 64 KiB tail on, with two readers or more: the figures themselves, so that
// a changed constant shows.
TEST(striped_file, is_worth_striping_from_sixteen_stripes_of_512_kib_on) {
    constexpr std::uint64_t kib = 1024;
    struct threshold_case {
        std::uint64_t size;
        unsigned readers;
        bool worth;
    };
    const threshold_case cases[] = {
        {kib * 64 + kib * 512 * 15, 8, false}, {kib * 64 + kib * 512 * 15 + 1, 8, true},  // a short sixteenth stripe
        {kib * 64 + kib * 512 * 16, 8, true},  {kib * 64 + kib * 512 * 16, 1, false},
        {kib * 64 + kib * 512 * 16, 2, true},
    };
    for (const threshold_case& c : cases) {
        const striped_file file{.fd = -1, .offset = 0, .size = c.size, .readers = c.readers};
        EXPECT_EQ(file.worth_striping(0), c.worth) << c.size << " bytes, " << c.readers << " readers";
    }
}

#ifdef __linux__
// taskset, a cpuset or a batch system may give the process fewer cores than
// the machine has; readers beyond its cores would only take turns.
TEST(striped_file, has_a_reader_for_each_core_the_process_may_run_on) {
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
    EXPECT_EQ(on_two->readers, 2U);
    EXPECT_EQ(on_two->size, 12U);
}
#endif

TEST(striped_file, is_not_made_of_a_pipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    EXPECT_FALSE(striped_file_of(ends[0]).has_value());
    ::close(ends[0]);
    ::close(ends[1]);
}

}  // namespace
}  // namespace gridsim
