// The first grid's store: the form each run of values is kept in, at the
// forms' edges; and cells stored by several threads at once into a room,
// in every form and across every widening, against the same cells appended
// by one thread, cell by cell.
#include "storage/first_grid_store.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace gridsim {
namespace {

const char* name(cell_form form) {
    switch (form) {
    case cell_form::bits: return "bits";
    case cell_form::low_bytes: return "low_bytes";
    case cell_form::signed_bytes: return "signed_bytes";
    case cell_form::unsigned_bytes: return "unsigned_bytes";
    case cell_form::int32s: return "int32s";
    }
    return "?";
}

std::string listed(const std::vector<std::int32_t>& values) {
    std::string text;
    for (const std::int32_t v : values) text += std::to_string(v) + " ";
    return text;
}

struct form_case {
    std::vector<std::int32_t> values;
    cell_form form;
    unsigned bits_a_cell;
};

// Each byte form's edges and one past them, alone and beside a value of
// the other byte form.
const form_case form_cases[] = {
    {{}, cell_form::bits, 1},
    {{0, 1, 1, 0}, cell_form::bits, 1},
    {{0, 2}, cell_form::low_bytes, 8},
    {{127}, cell_form::low_bytes, 8},
    {{128}, cell_form::unsigned_bytes, 8},
    {{1, 255}, cell_form::unsigned_bytes, 8},
    {{256}, cell_form::int32s, 32},
    {{-1}, cell_form::signed_bytes, 8},
    {{-128, 127}, cell_form::signed_bytes, 8},
    {{-129}, cell_form::int32s, 32},
    {{-1, 128}, cell_form::int32s, 32},
    {{255, -128}, cell_form::int32s, 32},
    {{INT32_MIN}, cell_form::int32s, 32},
    {{INT32_MAX}, cell_form::int32s, 32},
};

// Every cell, the form and the size of the store against `values`.
testing::AssertionResult holds(const first_grid_store& store, const std::vector<std::int32_t>& values, cell_form form) {
    if (store.size() != values.size())
        return testing::AssertionFailure() << store.size() << " cells, not " << values.size();
    if (store.form() != form)
        return testing::AssertionFailure() << "kept as " << name(store.form()) << ", not " << name(form);
    for (std::size_t k = 0; k < values.size(); ++k)
        if (store.cell(k) != values[k])
            return testing::AssertionFailure() << "cell " << k << " is " << store.cell(k) << ", not " << values[k];
    return testing::AssertionSuccess();
}

TEST(first_grid_store, keeps_each_run_of_values_in_the_narrowest_form_that_holds_it) {
    for (const form_case& c : form_cases) {
        EXPECT_EQ(form_of(c.values), c.form) << listed(c.values);
        // Appended in one batch, and a cell at a time, after cells of every
        // narrower form: the same form and cells.
        first_grid_store whole(1000);
        whole.append(c.values);
        EXPECT_TRUE(holds(whole, c.values, c.form)) << listed(c.values);
        EXPECT_EQ(whole.bits_a_cell(), c.bits_a_cell) << listed(c.values);
        first_grid_store one_by_one(1000);
        for (const std::int32_t v : c.values) one_by_one.append({&v, 1});
        EXPECT_TRUE(holds(one_by_one, c.values, c.form)) << listed(c.values) << " a cell at a time";
    }
}

TEST(first_grid_store, joins_two_forms_into_the_narrowest_that_holds_both) {
    const cell_form forms[] = {cell_form::bits, cell_form::low_bytes, cell_form::signed_bytes,
                               cell_form::unsigned_bytes, cell_form::int32s};
    // One value of each form: a form holds the other's value exactly when
    // the joined form does.
    const std::int32_t sample[] = {1, 100, -100, 200, 100000};
    for (std::size_t x = 0; x < 5; ++x)
        for (std::size_t y = 0; y < 5; ++y) {
            const std::vector<std::int32_t> both = {sample[x], sample[y]};
            EXPECT_EQ(joined(forms[x], forms[y]), form_of(both)) << name(forms[x]) << " and " << name(forms[y]);
        }
}

// A large grid of small values and an 8-bit image each take a byte a cell.
TEST(first_grid_store, keeps_a_large_grid_of_small_values_or_an_image_at_one_byte_a_cell) {
    for (const auto& [low, high] : {std::pair{-9, 99}, std::pair{0, 255}, std::pair{-128, 127}}) {
        std::mt19937 random(7);
        std::vector<std::int32_t> values(3'000'000);
        for (std::int32_t& v : values) v = std::uniform_int_distribution<std::int32_t>(low, high)(random);
        first_grid_store store(values.size());
        for (std::size_t k = 0; k < values.size(); k += 4096)
            store.append(std::span(values).subspan(k, std::min<std::size_t>(4096, values.size() - k)));
        EXPECT_EQ(store.bits_a_cell(), 8U) << low << ".." << high;
        EXPECT_TRUE(holds(store, values, form_of(values))) << low << ".." << high;
    }
}

// Values that widen the form at a given cell: runs of 0/1, then of small
// values, then of 8-bit image values or int32s.
std::vector<std::int32_t> widening_values(std::size_t count, std::size_t bytes_at, std::size_t wide_at,
                                          std::int32_t wide_value, std::mt19937& random) {
    std::vector<std::int32_t> values(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto r = static_cast<std::int32_t>(random() % 100);
        values[k] = k < bytes_at ? r % 2 : k < wide_at ? r - 9 : (r % 2 == 0 ? wide_value : r);
    }
    return values;
}

// `values` stored by `threads` threads into a room opened after the first
// `before` cells were appended, in runs of random lengths (1 cell to a few
// words: the words two runs share get both), taken in random order, the 0/1
// runs as bits half the time.
void store_from_threads(first_grid_store& store, const std::vector<std::int32_t>& values, std::size_t before,
                        unsigned threads, std::uint32_t seed) {
    std::mt19937 random(seed);
    store.append(std::span(values).first(before));
    store.open_room(values.size() - before);
    struct run {
        std::size_t first;
        std::size_t count;
        bool as_bits;
    };
    std::vector<run> runs;
    for (std::size_t at = before; at < values.size();) {
        const std::size_t count = std::min<std::size_t>(values.size() - at, 1 + random() % (random() % 2 ? 3 : 300));
        const bool all_bits = std::all_of(values.begin() + static_cast<std::ptrdiff_t>(at),
                                          values.begin() + static_cast<std::ptrdiff_t>(at + count),
                                          [](std::int32_t v) { return v == 0 || v == 1; });
        runs.push_back({at, count, all_bits && random() % 2 == 0});
        at += count;
    }
    std::shuffle(runs.begin(), runs.end(), random);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::vector<std::uint64_t> words;
            for (std::size_t r = t; r < runs.size(); r += threads) {
                const std::span<const std::int32_t> cells = std::span(values).subspan(runs[r].first, runs[r].count);
                if (!runs[r].as_bits) {
                    store.store(runs[r].first, cells);
                    continue;
                }
                // Bits past the count set: they must be ignored.
                words.assign((cells.size() + 63) / 64 + 1, ~std::uint64_t{0});
                for (std::size_t k = 0; k < cells.size(); ++k)
                    if (cells[k] == 0) words[k / 64] &= ~(std::uint64_t{1} << (k % 64));
                store.store_bits(runs[r].first, words, cells.size());
            }
        });
    for (std::thread& w : workers) w.join();
    store.close_room(values.size());
}

TEST(first_grid_store, stores_from_several_threads_hold_what_one_thread_appends_in_every_form) {
    std::mt19937 random(2026);
    for (int round = 0; round < 60; ++round) {
        // Every tenth round large, so that stores are in flight on other
        // threads while one widens.
        const std::size_t count = round % 10 == 0 ? 400'000 : 1 + random() % 5000;
        // Where the values widen: before the room, inside it, or never.
        const std::size_t bytes_at = random() % (count + count / 4);
        const std::size_t wide_at = bytes_at + random() % (count + count / 4);
        const std::int32_t wide_values[] = {200, -100, 1 << 20, 255, 127};
        const std::int32_t wide_value = wide_values[random() % 5];
        const std::vector<std::int32_t> values = widening_values(count, bytes_at, wide_at, wide_value, random);
        const std::size_t before = random() % 3 == 0 ? 0 : random() % count;
        const unsigned threads = 1 + static_cast<unsigned>(random() % 6);

        first_grid_store alone(count);
        for (std::size_t k = 0; k < count; k += 64)
            alone.append(std::span(values).subspan(k, std::min<std::size_t>(64, count - k)));
        first_grid_store shared(count);
        store_from_threads(shared, values, before, threads, static_cast<std::uint32_t>(round));
        ASSERT_TRUE(holds(shared, values, alone.form()))
            << "round " << round << ": " << count << " cells, bytes from " << bytes_at << ", " << wide_value << " from "
            << wide_at << ", the room from " << before << ", " << threads << " threads";
    }
}

// A room closed short keeps its first cells, and appending goes on after
// them as if the rest had never been opened.
TEST(first_grid_store, a_room_closed_short_is_appended_to_after_its_last_kept_cell) {
    for (const std::int32_t later : {1, 77, 200, -5, 1 << 30}) {
        std::vector<std::int32_t> values(300, 1);
        first_grid_store store(1000);
        store.append(std::span(values).first(10));
        store.open_room(500);
        store.store(10, std::span(values).subspan(10, 290));
        store.close_room(300);
        values.push_back(later);
        store.append(std::span(values).last(1));
        values.push_back(0);
        store.append(std::span(values).last(1));
        EXPECT_TRUE(holds(store, values, form_of(values))) << "then " << later;
    }
}

}  // namespace
}  // namespace gridsim
