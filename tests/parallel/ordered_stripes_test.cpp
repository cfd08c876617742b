// The order of stripes on fake stripes, without files or threads: counts
// published in any order chain up to the first stripe that is not clean or
// that reaches the end index; the ring holds back stripes taken too far
// ahead; a stripe taken back leaves reading where the stripes before it
// ended.
#include "parallel/ordered_stripes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace gridsim {
namespace {

// A fake stripe: its count of cells and whether it read cleanly. Stripe k
// ends at file offset from + 100 (k + 1).
struct fake_stripe {
    std::uint64_t count;
    bool clean = true;
};
constexpr std::uint64_t from = 1000;
constexpr std::uint64_t first_index = 50;
std::uint64_t end_of(std::uint32_t k) { return from + 100 * (std::uint64_t{k} + 1); }

std::string listed(const std::vector<fake_stripe>& stripes) {
    std::string text;
    for (const fake_stripe& s : stripes) text += std::to_string(s.count) + (s.clean ? " " : "! ");
    return text;
}

struct chain_case {
    std::vector<fake_stripe> stripes;
    std::uint64_t end_index;
    // Expected: the stripes used, then the outcome.
    std::uint32_t used;
};

// Takes every stripe, publishes them in `order`, then asks each for its
// first index: the used ones get the sums of the counts before them, the
// rest none, whatever the order of publishing.
testing::AssertionResult chains_as_expected(const chain_case& c, const std::vector<std::uint32_t>& order) {
    const auto stripes = static_cast<std::uint32_t>(c.stripes.size());
    ordered_stripes ordered(
        {.stripes = stripes, .ring = stripes, .first_index = first_index, .end_index = c.end_index, .from = from});
    for (std::uint32_t k = 0; k < stripes; ++k)
        if (ordered.take(false) != k) return testing::AssertionFailure() << "stripe " << k << " not taken in turn";
    for (const std::uint32_t k : order) ordered.publish(k, c.stripes[k].count, c.stripes[k].clean, end_of(k));
    std::uint64_t next = first_index;
    for (std::uint32_t k = 0; k < stripes; ++k) {
        const std::optional<std::uint64_t> got = ordered.first_index(k);
        const bool used = k < c.used;
        if (got.has_value() != used || (used && *got != next))
            return testing::AssertionFailure()
                   << "stripe " << k << " of " << listed(c.stripes) << "first index "
                   << (got ? std::to_string(*got) : "none") << ", not " << (used ? std::to_string(next) : "none");
        if (k < c.used) {
            next += c.stripes[k].count;
            ordered.mark_stored(k);
        }
    }
    const ordered_stripes::result result = ordered.outcome();
    const std::uint64_t resume = c.used == 0 ? from : end_of(c.used - 1);
    if (result.next_index != std::min(next, c.end_index) || result.resume != resume)
        return testing::AssertionFailure()
               << listed(c.stripes) << "ended at index " << result.next_index << ", offset " << result.resume
               << "; expected " << std::min(next, c.end_index) << ", " << resume;
    return testing::AssertionSuccess();
}

TEST(ordered_stripes, chains_the_counts_up_to_the_first_unclean_stripe_or_the_end_index_in_any_order) {
    const chain_case cases[] = {
        {{{3}, {4}, {5}}, 1000, 3},
        {{{3}, {4, false}, {5}}, 1000, 1},           // none after an unclean one
        {{{3, false}, {4}, {5}}, 1000, 0},           // none at all
        {{{3}, {4}, {5}, {6}}, first_index + 7, 2},  // the stripe that reaches the end is the last
        {{{3}, {4}, {5}, {6}}, first_index + 8, 3},  // ... also when it goes past it
        {{{0}, {0}, {2}, {0}}, 1000, 4},             // stripes with no cells are used too
    };
    for (const chain_case& c : cases) {
        std::vector<std::uint32_t> order(c.stripes.size());
        std::iota(order.begin(), order.end(), 0U);
        do {
            ASSERT_TRUE(chains_as_expected(c, order));
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

// No stripe is taken a ring's length past the oldest one not stored; once
// it is stored, the next can be.
TEST(ordered_stripes, takes_no_stripe_a_ring_past_the_oldest_not_stored) {
    ordered_stripes ordered({.stripes = 10, .ring = 3, .first_index = 0, .end_index = 1000, .from = from});
    for (std::uint32_t k = 0; k < 3; ++k) ASSERT_EQ(ordered.take(false), k);
    EXPECT_EQ(ordered.take(false), std::nullopt) << "a fourth stripe taken with a ring of three";
    ordered.publish(1, 5, true, end_of(1));
    ordered.publish(0, 5, true, end_of(0));
    ASSERT_EQ(ordered.first_index(1), 5U);
    ordered.mark_stored(1);
    EXPECT_EQ(ordered.take(false), std::nullopt) << "stripe 1 stored before stripe 0 frees no place";
    ordered.mark_stored(0);
    EXPECT_EQ(ordered.take(false), 3U);
    EXPECT_EQ(ordered.take(false), 4U);
    EXPECT_EQ(ordered.take(false), std::nullopt);
}

// The last stripe used, taken back before it is stored: reading goes on
// at its first cell and where the stripe before it ended, whatever the
// stripe itself had read.
TEST(ordered_stripes, a_stripe_taken_back_leaves_reading_where_the_stripes_before_it_ended) {
    for (const std::uint32_t last : {0U, 1U, 3U}) {
        std::vector<std::uint64_t> counts = {3, 4, 5, 6};
        const std::uint64_t end_index =
            first_index +
            std::accumulate(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(last) + 1, std::uint64_t{0});
        ordered_stripes ordered(
            {.stripes = 4, .ring = 4, .first_index = first_index, .end_index = end_index, .from = from});
        for (std::uint32_t k = 0; k < 4; ++k) ASSERT_EQ(ordered.take(false), k);
        for (std::uint32_t k = 0; k < 4; ++k) ordered.publish(k, counts[k], true, end_of(k));
        for (std::uint32_t k = 0; k < last; ++k) ordered.mark_stored(k);
        const std::optional<std::uint64_t> first = ordered.first_index(last);
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(ordered.first_index(last + 1), std::nullopt) << "a stripe after the end index used";
        ordered.leave_unused(last);
        const ordered_stripes::result result = ordered.outcome();
        EXPECT_EQ(result.next_index, *first) << "stripe " << last << " taken back";
        EXPECT_EQ(result.resume, last == 0 ? from : end_of(last - 1)) << "stripe " << last << " taken back";
        // Taken back, it counts as stored: nobody waits on it.
        ordered.wait_until_stored_below(*first);
    }
}

// Waiting for the stores below an index returns at once when they are
// done, without saying it would block; while one is missing, it says so
// first, then blocks until that stripe is stored (a second thread, told
// by the handshake, not a clock, when to store it).
TEST(ordered_stripes, waits_for_the_stores_below_an_index_only_while_one_is_missing) {
    ordered_stripes ordered({.stripes = 3, .ring = 3, .first_index = 0, .end_index = 1000, .from = from});
    for (std::uint32_t k = 0; k < 3; ++k) ASSERT_EQ(ordered.take(false), k);
    for (std::uint32_t k = 0; k < 3; ++k) ordered.publish(k, 10, true, end_of(k));
    int blocked = 0;
    ordered.mark_stored(0);
    ordered.mark_stored(1);
    ordered.wait_until_stored_below(20, [&] { ++blocked; });  // stripes 0 and 1: stored
    EXPECT_EQ(blocked, 0);

    std::mutex handshake;
    std::condition_variable shook;
    bool about_to_block = false;
    bool returned = false;
    std::thread waiter([&] {
        ordered.wait_until_stored_below(30, [&] {
            const std::lock_guard lock(handshake);
            about_to_block = true;
            shook.notify_all();
        });
        const std::lock_guard lock(handshake);
        returned = true;
        shook.notify_all();
    });
    {
        std::unique_lock lock(handshake);
        shook.wait(lock, [&] { return about_to_block || returned; });
        EXPECT_TRUE(about_to_block) << "did not say it would block";
        EXPECT_FALSE(returned) << "returned with stripe 2 not stored";
    }
    ordered.mark_stored(2);
    waiter.join();
    EXPECT_TRUE(returned);
}

}  // namespace
}  // namespace gridsim
