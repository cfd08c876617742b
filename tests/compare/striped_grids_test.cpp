// The grids of a regular file read in stripes on several threads: every
// answer and offset is the one that one scanner gives, for every cut of the
// stripes, number of readers, failed read, failed allocation or thread
// start, and change of the file while it is read.
#include "compare/grid_compare.hpp"
#include "parallel/striped_file.hpp"
#include "storage/first_grid_store.hpp"
#include "support/outcomes.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace gridsim {
namespace {

// What a test puts between the striped reading and the system: whether the
// caller reads stripes itself, the allocation and the thread start that
// fail (counted from 0), and what happens to the file before a chosen read
// (counted from 0 over every thread's reads).
class test_seam final : public striping_seam {
public:
    test_seam() = default;
    // One that changes the file before read `before_read`, the caller
    // reading stripes too or not.
    test_seam(bool reads, int before_read, std::function<void()> what)
        : caller_reads(reads), change_before_read(before_read), change(std::move(what)) {}

    bool caller_reads = true;
    int refuse_allocation_at = -1;
    int refuse_thread_at = -1;
    int change_before_read = -1;
    std::function<void()> change;

    void before_read(std::uint64_t) noexcept override {
        if (reads_.fetch_add(1) == change_before_read) change();
    }
    bool refuse_allocation(allocation what) noexcept override {
        // An object's point licenses the next operator new; a block's none.
        object_announced_.store(what == allocation::object);
        return allocations_.fetch_add(1) == refuse_allocation_at;
    }
    // Called by operator new while this seam is watched: whether the object
    // followed a point of its own, once the striped path has begun (its
    // first point).
    void saw_operator_new() noexcept {
        if (allocations_.load() == 0) return;
        if (!object_announced_.exchange(false)) unannounced_.fetch_add(1);
    }
    [[nodiscard]] int unannounced() const { return unannounced_.load(); }
    std::size_t threads_that_start(std::size_t asked) noexcept override {
        return refuse_thread_at < 0 ? asked : std::min(asked, static_cast<std::size_t>(refuse_thread_at));
    }
    bool caller_reads_stripes() noexcept override { return caller_reads; }
    // The stripe with the first grid's last cell is held before it stores
    // them until a reader has come to wait for the first grid's stores, or
    // until every other reader has stopped, when none waited: a handshake,
    // not a clock, so that a reader that does not wait shows in every run.
    void before_storing(std::uint64_t first, std::uint64_t count) noexcept override {
        if (hold_first_grid_end == 0 || first + count < hold_first_grid_end) return;
        std::unique_lock lock(handshake_);
        held_ = true;
        shook_.wait(lock, [&] { return waited_ || stopped_ + 1 == readers_reading; });
    }
    void waits_for_stores_below(std::uint64_t index) noexcept override {
        const std::lock_guard lock(handshake_);
        if (index >= hold_first_grid_end) waited_ = true;
        shook_.notify_all();
    }
    void reader_stopped() noexcept override {
        const std::lock_guard lock(handshake_);
        ++stopped_;
        shook_.notify_all();
    }
    // The cells a grid, to hold the stripe with the first grid's last cell
    // before it stores them; 0 for none. Then the readers that read stripes,
    // the caller's included if it reads.
    std::uint64_t hold_first_grid_end = 0;
    unsigned readers_reading = 0;
    // Whether the stripe was held and a reader came to wait for it.
    [[nodiscard]] bool held_until_waited_for() {
        const std::lock_guard lock(handshake_);
        return held_ && waited_;
    }
    [[nodiscard]] int allocations() const { return allocations_.load(); }
    [[nodiscard]] int reads() const { return reads_.load(); }

private:
    std::mutex handshake_;
    std::condition_variable shook_;
    bool held_ = false;
    bool waited_ = false;
    unsigned stopped_ = 0;
    std::atomic<int> reads_{0};
    std::atomic<int> allocations_{0};
    std::atomic<bool> object_announced_{false};
    std::atomic<int> unannounced_{0};
};

// Bytes before the grids, where the descriptor's offset is left: the
// stripes count from the offset, not from the file's start.
constexpr std::size_t junk = 5;

// compare_grids on `file` of `size` bytes (as planned), its grids after
// `junk` bytes, read in stripes as `how` has it.
comparison_outcome compare_striped(const temporary_file& file, std::uint64_t size, striped_file how,
                                   std::size_t block_size = int_scanner::default_block_size,
                                   std::size_t batch_size = default_batch_size, scan_kernel kernel = widest_kernel()) {
    fd_source source(file.fd());
    int_scanner scanner(source, block_size, kernel);
    how.fd = file.fd();
    how.offset = junk;
    how.size = size;
    return compare_grids(scanner, batch_size, &how);
}

comparison_outcome compare_striped(std::string_view input, striped_file how,
                                   std::size_t block_size = int_scanner::default_block_size,
                                   std::size_t batch_size = default_batch_size, scan_kernel kernel = widest_kernel()) {
    std::string bytes = "junk\n";
    bytes += input;
    const temporary_file file(bytes, junk);
    return compare_striped(file, bytes.size(), how, block_size, batch_size, kernel);
}

// Stripes of `stripe_size` bytes from the first grid's `after`-th cell on.
striped_file small_stripes(test_seam& seam, unsigned readers, std::size_t stripe_size = 16, std::uint64_t after = 1) {
    return {.fd = -1,
            .offset = 0,
            .size = 0,
            .stripe_size = stripe_size,
            .readers = readers,
            .cells_before_striping = after,
            .fewest_stripes = 2,
            .seam = &seam};
}

std::string describe(const striped_file& how, const test_seam& seam) {
    return std::string("stripes of ") + std::to_string(how.stripe_size) + " bytes, " + std::to_string(how.readers) +
           " readers, from cell " + std::to_string(how.cells_before_striping) + ", the caller " +
           (seam.caller_reads ? "reading" : "waiting");
}

// Stripes of a few bytes put their cuts everywhere: inside numbers, between
// the sizes and the cells, across the end of the first grid, on damage;
// grids of every form are read in stripes.
TEST(compare_grids_in_stripes, gives_the_streams_answer_on_random_damaged_grids) {
    grid_writer writer(7654321);
    std::mt19937 random(4242);
    constexpr std::size_t stripe_sizes[] = {1, 2, 3, 5, 8, 13, 40, 200};
    int striped = 0;  // of the runs whose stripes only the workers read
    int workers_only = 0;
    constexpr int rounds = 600;
    for (int round = 0; round < rounds; ++round) {
        const std::string input = writer.make_input();
        const comparison_outcome expected = reference::compare(input);
        for (const scan_kernel kernel : kernels_to_test()) {
            test_seam seam;
            seam.caller_reads = random() % 3 != 0;
            const striped_file how = small_stripes(seam, static_cast<unsigned>(2 + random() % 4),
                                                   stripe_sizes[random() % 8], 1 + random() % 8);
            const std::size_t block_size = random() % 2 == 0 ? int_scanner::default_block_size : 1 + random() % 13;
            const std::size_t batch_size = random() % 2 == 0 ? default_batch_size : 1 + random() % 9;
            const comparison_outcome got = compare_striped(input, how, block_size, batch_size, kernel);
            ASSERT_TRUE(same(got, expected))
                << "round " << round << ": got " << describe(got) << ", stream " << describe(expected) << " for \""
                << printable(input) << "\" in " << describe(how, seam) << ", blocks of " << block_size
                << ", batches of " << batch_size << ", kernel " << name(kernel);
            if (!seam.caller_reads) {
                ++workers_only;
                striped += got.cells_from_workers > 0 ? 1 : 0;
            }
        }
    }
    // Not a silent pass on one thread: grids of every form large enough
    // for two stripes were read in stripes.
    EXPECT_GT(striped, workers_only / 4) << "of " << workers_only;
}

// The text of a 1 x m pair of grids whose cells, over both grids, are
// `cells`.
std::string one_row_grids(const std::vector<std::int32_t>& cells) {
    const std::size_t m = cells.size() / 2;
    std::string text = "1 " + std::to_string(m) + "\n";
    for (std::size_t k = 0; k < cells.size(); ++k) text += std::to_string(cells[k]) + (k + 1 == m ? "\n" : " ");
    return text;
}

// What a first grid of `cells`' first half takes a cell, kept as narrow as
// its values allow.
unsigned bits_a_cell_of_first_grid(const std::vector<std::int32_t>& cells) {
    const std::span<const std::int32_t> first = std::span(cells).first(cells.size() / 2);
    switch (form_of(first)) {
    case cell_form::bits: return 1;
    case cell_form::int32s: return 32;
    default: return 8;
    }
}

// The answer, the offset and the first grid's form of a pair read in
// stripes, against the stream and the narrowest form.
testing::AssertionResult reads_as_the_stream_does(const std::vector<std::int32_t>& cells, const striped_file& how,
                                                  const test_seam& seam) {
    const std::string input = one_row_grids(cells);
    const comparison_outcome got = compare_striped(input, how);
    const comparison_outcome expected = reference::compare(input);
    if (!same(got, expected))
        return testing::AssertionFailure() << "got " << describe(got) << ", stream " << describe(expected) << " for \""
                                           << printable(input) << "\" in " << describe(how, seam);
    if (!seam.caller_reads && got.cells_from_workers == 0)
        return testing::AssertionFailure() << "not read in stripes: \"" << printable(input) << "\"";
    if (got.first_grid_bits_a_cell != bits_a_cell_of_first_grid(cells))
        return testing::AssertionFailure()
               << "the first grid kept at " << got.first_grid_bits_a_cell << " bits a cell for \"" << printable(input)
               << "\" in " << describe(how, seam);
    return testing::AssertionSuccess();
}

// A 0/1 pair in which a small value, then an int32, come at every cell of
// both grids, the border between them included: whichever stripe meets
// them, at its first cell or its last, widens the first grid exactly as one
// scanner would.
TEST(compare_grids_in_stripes, widens_the_first_grid_wherever_a_stripe_meets_a_wider_value) {
    constexpr std::size_t m = 40;
    for (std::size_t at = 0; at < 2 * m; ++at)
        for (const std::size_t gap : {std::size_t{0}, std::size_t{1}, std::size_t{3}})
            for (const std::int32_t wide : {200, -100, 1 << 20}) {
                std::vector<std::int32_t> cells(2 * m);
                for (std::size_t k = 0; k < cells.size(); ++k) cells[k] = static_cast<std::int32_t>((k * 7 / 3) % 2);
                cells[at] = 5;
                if (at + gap + 1 < cells.size()) cells[at + gap + 1] = wide;
                for (const std::size_t stripe_size : {std::size_t{1}, std::size_t{4}, std::size_t{9}}) {
                    test_seam seam;
                    seam.caller_reads = (at + gap) % 2 == 0;
                    ASSERT_TRUE(reads_as_the_stream_does(cells, small_stripes(seam, 2 + at % 4, stripe_size), seam))
                        << "5 at cell " << at << ", " << wide << " " << gap + 1 << " after";
                }
            }
}

// 0/1 cells in stripes of a byte or two: each stripe holds a cell or none,
// so two stripes share every word of bits at every position.
TEST(compare_grids_in_stripes, stores_0_1_cells_from_stripes_that_cut_words_at_every_bit) {
    std::mt19937 random(64);
    std::vector<std::int32_t> cells(600);
    for (std::int32_t& cell : cells) cell = static_cast<std::int32_t>(random() % 2);
    for (const std::size_t stripe_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}})
        for (const unsigned readers : {2U, 3U, 5U})
            for (const bool caller_reads : {true, false}) {
                test_seam seam;
                seam.caller_reads = caller_reads;
                ASSERT_TRUE(reads_as_the_stream_does(cells, small_stripes(seam, readers, stripe_size), seam));
            }
}

// Grids of 8-bit image values (0..255) and of signed bytes (-128..127)
// with each byte form's edges and one past them at places all over both
// grids: kept at a byte a cell while they fit one form, at four once they
// do not.
TEST(compare_grids_in_stripes, keeps_byte_grids_at_a_byte_a_cell_up_to_each_forms_edges) {
    std::mt19937 random(255);
    for (const bool image : {true, false})
        for (const std::int32_t edge : {127, 128, 255, 256, -128, -129})
            for (int round = 0; round < 12; ++round) {
                std::vector<std::int32_t> cells(300);
                for (std::int32_t& cell : cells)
                    cell = image ? static_cast<std::int32_t>(random() % 256)
                                 : static_cast<std::int32_t>(random() % 256) - 128;
                for (int k = 0; k < 3; ++k) cells[random() % cells.size()] = edge;
                test_seam seam;
                seam.caller_reads = round % 3 != 0;
                ASSERT_TRUE(reads_as_the_stream_does(
                    cells, small_stripes(seam, 2 + static_cast<unsigned>(round % 4), 1 + random() % 40), seam))
                    << (image ? "0..255" : "-128..127") << " with " << edge;
            }
}

// Every stray token, at cells spread over both grids and next to their
// ends, read in stripes of two sizes: everything after the first failing
// read is 0 in both grids, wherever the stripes were cut.
TEST(compare_grids_in_stripes, a_failed_read_anywhere_gives_the_streams_answer) {
    const std::string strays[] = {"x",           "-",    "+ 1", "--1", "2147483648",         "-2147483649",
                                  "99999999999", "\xa0", "1.5", "0x1", std::string(1, '\0'), std::string(70, '7')};
    const std::string whole = int_grids(12, 25);
    std::vector<std::size_t> spaces;
    for (std::size_t at = whole.find('\n'); at != std::string::npos; at = whole.find_first_of(" \n", at + 1))
        spaces.push_back(at);
    for (const std::string& stray : strays)
        for (std::size_t k = 0; k < spaces.size(); k += spaces.size() - k < 4 ? 1U : 23U)
            for (const std::size_t stripe_size : {std::size_t{9}, std::size_t{64}}) {
                std::string input = whole;
                input.insert(spaces[k] + 1, stray + " ");
                test_seam seam;
                const striped_file how = small_stripes(seam, 3, stripe_size);
                const comparison_outcome got = compare_striped(input, how);
                ASSERT_TRUE(same(got, reference::compare(input)))
                    << "got " << describe(got) << ", stream " << describe(reference::compare(input)) << " with \""
                    << printable(stray) << "\" before cell " << k << " in " << describe(how, seam);
            }
}

// Numbers glued by their signs ("-1-1") hold more cells than a reader has
// room for in a stripe: that stripe is left, with all after it, to one
// scanner.
TEST(compare_grids_in_stripes, leaves_a_stripe_with_more_cells_than_room_to_one_scanner) {
    std::string input = "1 5000\n";
    for (int k = 0; k < 1000; ++k) input += std::to_string(100000 + k) + " ";
    for (int k = 0; k < 4000; ++k) input += "-1";
    input += '\n';
    for (int k = 0; k < 5000; ++k) input += std::to_string(k % 2 == 0 ? 100000 + k : -1) + " ";
    test_seam seam;
    seam.caller_reads = false;
    const comparison_outcome got = compare_striped(input, small_stripes(seam, 3, 64));
    EXPECT_TRUE(same(got, reference::compare(input))) << describe(got);
    EXPECT_GT(got.cells_from_workers, 0U);
}

// A glued stripe scanned right after a clean one of values that are not
// 0/1, by one reader in turn into its two buffers: the glued stripe fills
// its buffer to the last cell, which says it has too many, and not a cell
// further. At 4124 bytes a stripe, a buffer one cell short would end on a
// cache line with no slack, and that cell would land on the other buffer's
// first, the clean stripe's, before it is stored. The grids are equal, so
// any cell stored wrongly shows.
TEST(compare_grids_in_stripes, a_full_buffer_keeps_the_other_buffers_cells) {
    constexpr std::size_t stripe_size = 4124;
    for (std::size_t glued_at = 600; glued_at < 2200; glued_at += 97) {
        std::string grid;
        std::size_t cells = 0;
        for (; cells < glued_at; ++cells) grid += std::to_string(1000000 + cells) + " ";
        for (int k = 0; k < 2100; ++k) grid += "-1";
        cells += 2100;
        grid += ' ';
        for (int k = 0; k < 600; ++k, ++cells) grid += std::to_string(2000000 + k) + " ";
        std::string input = "1 " + std::to_string(cells) + "\n";
        input += grid;
        input += '\n';
        input += grid;
        test_seam seam;
        seam.caller_reads = false;
        const striped_file how = small_stripes(seam, 2, stripe_size);
        const comparison_outcome got = compare_striped(input, how);
        ASSERT_TRUE(same(got, reference::compare(input)))
            << describe(got) << " with the glued cells after cell " << glued_at;
        EXPECT_GT(got.cells_from_workers, 0U) << "glued after cell " << glued_at;
    }
}

#ifndef _WIN32
// A 0/1 grid read in stripes of the program's own size keeps its cells as
// bits and faults in no more than their pages ahead of the stores, though
// the room is reserved for int32s: the peak of a child that reads a 16 MB
// file stays far below the 16 MB that the grid's int32s would be.
TEST(compare_grids_in_stripes, faults_in_a_0_1_grids_bits_not_the_int32s_reserved_for_them) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's state for each thread outweighs what the test looks for";
#endif
    constexpr std::size_t side = 2000;
    std::uint64_t size = 0;
    const auto file = [&] {
        std::string text = std::to_string(side) + " " + std::to_string(side) + "\n";
        std::mt19937 random(2);
        for (std::size_t row = 0; row < 2 * side; ++row) {
            for (std::size_t col = 0; col < side; ++col) text += random() % 2 == 0 ? "0 " : "1 ";
            text += '\n';
        }
        size = junk + text.size();
        return std::make_unique<temporary_file>(std::string("junk\n") + text, junk);
    }();
    // The peak of a child that reads the file on `readers` threads (1: one
    // scanner, no stripes), or 0 where it did not read it as it should.
    const auto peak_of_reading = [&](unsigned readers) -> std::uint64_t {
        const pid_t child = ::fork();
        if (child == 0) {
            // The children share the descriptor's offset: each starts at the grids.
            if (::lseek(file->fd(), static_cast<off_t>(junk), SEEK_SET) < 0) ::_exit(2);
            test_seam seam;
            seam.caller_reads = readers == 1;
            striped_file how{.fd = -1, .offset = 0, .size = 0, .readers = readers, .seam = &seam};
            const comparison_outcome got = compare_striped(*file, size, how);
            const bool as_it_should = got.kind == outcome_kind::compared && got.first_grid_bits_a_cell == 1 &&
                                      (readers == 1) == (got.cells_from_workers == 0);
            ::_exit(as_it_should ? 0 : 1);
        }
        int status = 0;
        rusage usage{};
        if (child < 0 || ::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return 0;
        return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    };
    // Beside one scanner's reading, which pays the same for the program,
    // the emulator or the sanitizers, whatever they are.
    const std::uint64_t one_thread = peak_of_reading(1);
    const std::uint64_t striped = peak_of_reading(4);
    ASSERT_GT(one_thread, 0U) << "one scanner did not read the grid as bits";
    ASSERT_GT(striped, 0U) << "the stripes did not read the grid as bits";
    EXPECT_LT(striped, one_thread + side * side * sizeof(std::int32_t) * 3 / 4)
        << "a peak of " << striped << " bytes in stripes, " << one_thread << " on one thread";
}
#endif

// The proof that the other threads put cells in place counts only theirs:
// with the caller leaving every stripe to them, most cells are theirs.
TEST(compare_grids_in_stripes, counts_the_cells_that_workers_put_in_place) {
    const std::string input = int_grids(20, 30);
    for (const unsigned readers : {2U, 5U}) {
        test_seam seam;
        seam.caller_reads = false;
        const comparison_outcome got = compare_striped(input, small_stripes(seam, readers));
        ASSERT_TRUE(same(got, reference::compare(input))) << describe(got) << " with " << readers << " readers";
        EXPECT_GT(got.cells_from_workers, 1100U) << readers << " readers";
        EXPECT_LE(got.cells_from_workers, 1200U) << readers << " readers";
    }
}

// The stripe with the first grid's last cell is held before it stores
// them until a reader of the second grid has come to wait for it: a reader
// that compares without waiting, or waits only for the stripes before the
// held one, never comes, and the test fails in every run, whatever the
// load. Every cell is equal, so that one compared too soon (with a cell not
// yet stored) shows in the answer too. The second grid spans enough stripes
// for one to be read by a reader other than the holder's.
TEST(compare_grids_in_stripes, compares_the_second_grid_only_once_the_first_is_stored) {
    // Cells of 7 bytes, 0/1 ones padded with blanks, in stripes of 7 and 10
    // bytes: few enough stripes that those after the held one fit the ring
    // (4 a reader), so that no reader waits for a place in it when one
    // does not wait for the stores.
    constexpr std::size_t m = 6;
    for (const bool bits : {false, true})
        for (const std::size_t stripe_size : {std::size_t{7}, std::size_t{10}})
            for (const unsigned readers : {2U, 3U, 4U})
                for (const bool caller_reads : {true, false}) {
                    if (!caller_reads && readers == 2) continue;  // one reader: no other to wait
                    std::string input = "1 " + std::to_string(m) + "\n";
                    for (std::size_t k = 0; k < 2 * m; ++k)
                        input += bits ? std::string("1      ") : std::to_string(100000 + k % m) + " ";
                    test_seam seam;
                    seam.caller_reads = caller_reads;
                    seam.hold_first_grid_end = m;
                    seam.readers_reading = caller_reads ? readers : readers - 1;
                    const comparison_outcome got = compare_striped(input, small_stripes(seam, readers, stripe_size));
                    const std::string how = std::to_string(readers) + " readers, the caller " +
                                            (caller_reads ? "reading" : "waiting") + ", stripes of " +
                                            std::to_string(stripe_size) + (bits ? ", 0/1 cells" : "");
                    EXPECT_TRUE(same(got, reference::compare(input))) << describe(got) << " with " << how;
                    EXPECT_TRUE(seam.held_until_waited_for()) << "no reader waited for the held stripe, with " << how;
                }
}

// Two pairs of grids in one file: the offset left after the first, found
// inside a stripe, is where the second starts, as one scanner leaves it.
TEST(compare_grids_in_stripes, leaves_the_offset_just_past_the_second_grid) {
    const std::string first = int_grids(20, 30);
    const std::string second = int_grids(7, 9);
    const std::string both = std::string("junk\n") + first + "\n" + second;
    for (const std::size_t stripe_size : {std::size_t{5}, std::size_t{16}, std::size_t{300}})
        for (const unsigned readers : {2U, 4U}) {
            test_seam seam;
            seam.caller_reads = false;
            const temporary_file file(both, junk);
            const comparison_outcome got =
                compare_striped(file, both.size(), small_stripes(seam, readers, stripe_size));
            const comparison_outcome expected = reference::compare(std::string_view(both).substr(junk));
            ASSERT_TRUE(same(got, expected)) << describe(got) << ", stream " << describe(expected);
            EXPECT_GT(got.cells_from_workers, 0U);
            // The next run starts there.
            ASSERT_TRUE(seek_to(file.fd(), junk + got.consumed));
            fd_source rest(file.fd());
            int_scanner scanner(rest);
            const comparison_outcome next = compare_grids(scanner);
            EXPECT_TRUE(same(
                next, reference::compare(std::string_view(both).substr(junk + static_cast<std::size_t>(got.consumed)))))
                << describe(next);
        }
}

// A file read with read(2), changed by `change` just before read number
// `change_before` (from 0).
class changing_file final : public byte_source {
public:
    changing_file(int fd, int change_before, std::function<void()> change)
        : file_(fd), change_before_(change_before), change_(std::move(change)) {}
    read_result read_some(std::span<char> buffer) noexcept override {
        if (reads_++ == change_before_) change_();
        return file_.read_some(buffer);
    }
    [[nodiscard]] int reads() const { return reads_; }

private:
    fd_source file_;
    int change_before_;
    std::function<void()> change_;
    int reads_ = 0;
};

// A change to a file while it is read: its grids (after `junk` bytes) as
// the file starts, what is done to its descriptor, and the answers it may
// give whenever the change lands.
struct file_change {
    std::string name;
    std::string grids;
    std::function<void(int fd)> change;
    std::vector<comparison_outcome> states;
};

// The file ends inside a number and the rest of it is appended: the answer
// is that of the file before or after, never the number read as two (once
// the end has been met, nothing more is read). Or the file is cut short:
// the answer is that of a prefix no shorter than the cut, as far as the
// reads had got; no cell is skipped, nothing is read past an end met.
std::vector<file_change> file_changes() {
    std::vector<file_change> changes;
    growing_grids grown = grids_cut_inside_their_last_row();
    const std::uint64_t end = junk + grown.before.size();
    changes.push_back({"the rest appended", grown.before,
                       [appended = grown.appended, end](int fd) { ASSERT_TRUE(write_at(fd, appended, end)); },
                       grown.states});
    const std::string whole = int_grids(20, 30);
    for (const std::size_t cut_to : {whole.size() / 3, whole.size() * 3 / 4, whole.size() - 5})
        changes.push_back({"cut to " + std::to_string(cut_to), whole,
                           [cut_to](int fd) { ASSERT_TRUE(cut_file_to(fd, junk + cut_to)); },
                           answers_of_prefixes(whole, cut_to)});
    // Bytes after the grids (the grids twice over): the stripe with the
    // second grid's last cell is in a stripe, not the tail, and is read
    // again for the offset; cut before the first pair ends, that reading
    // may meet the cut and the stripe be left to one scanner after all.
    const std::string twice = whole + whole;
    for (const std::size_t cut_to : {whole.size() * 3 / 4, whole.size() - 5})
        changes.push_back({"twice over, cut to " + std::to_string(cut_to), twice,
                           [cut_to](int fd) { ASSERT_TRUE(cut_file_to(fd, junk + cut_to)); },
                           answers_of_prefixes(twice, cut_to)});
    return changes;
}

// A way of reading: one scanner in blocks of 61 bytes, so that a change can
// land between any two (readers 0), or stripes of 40 bytes.
struct reading_path {
    unsigned readers;
    bool caller_reads;
};
constexpr reading_path reading_paths[] = {{0, false}, {2, true}, {2, false}, {4, true}, {4, false}};

struct changed_reading {
    comparison_outcome outcome;
    int reads;  // over every thread
    std::string how;
};

// The grids of `c` read on `path`, changed before read `at` (from 0, over
// every thread's reads), or before the reading starts for -1: the stripes
// then plan for the file as it was.
changed_reading read_changed(const file_change& c, const reading_path& path, int at) {
    const temporary_file file(std::string("junk\n") + c.grids, junk);
    const std::function<void()> change = [&] { c.change(file.fd()); };
    if (at == -1) change();
    if (path.readers == 0) {
        changing_file source(file.fd(), at, change);
        int_scanner scanner(source, 61);
        return {compare_grids(scanner), source.reads(), "one scanner"};
    }
    test_seam seam(path.caller_reads, at, change);
    const striped_file how = small_stripes(seam, path.readers, 40);
    const comparison_outcome got = compare_striped(file, junk + c.grids.size(), how);
    return {got, seam.reads(), describe(how, seam)};
}

TEST(compare_grids, a_file_changed_while_read_gives_the_answer_of_one_of_its_states_read_alone_or_in_stripes) {
    for (const file_change& c : file_changes()) {
        ASSERT_FALSE(same(c.states.front(), c.states.back())) << c.name;
        for (const reading_path& path : reading_paths)
            for (int at = -1;; ++at) {
                const changed_reading got = read_changed(c, path, at);
                ASSERT_TRUE(is_the_answer_of_one_of(got.outcome, c.states,
                                                    c.name + " before read " + std::to_string(at) + ", " + got.how));
                if (at >= got.reads) break;  // no read left to change the file before
            }
    }
}

// An allocation that fails anywhere on the striped path leaves the answer
// to one scanner; it never ends the process.
TEST(compare_grids_in_stripes, falls_back_to_one_thread_when_an_allocation_fails) {
    const std::string input = int_grids(20, 30);
    const comparison_outcome expected = reference::compare(input);
    int refused = 0;
    for (int at = 0;; ++at) {
        test_seam seam;
        seam.caller_reads = false;  // so that the stripes' cells are counted
        seam.refuse_allocation_at = at;
        const comparison_outcome got = compare_striped(input, small_stripes(seam, 3));
        if (at >= seam.allocations()) {
            EXPECT_GT(got.cells_from_workers, 0U) << "nothing refused";
            break;
        }
        ASSERT_TRUE(same(got, expected)) << describe(got) << " with allocation " << at << " refused";
        EXPECT_EQ(got.cells_from_workers, 0U) << "allocation " << at << " refused";
        ++refused;
    }
    EXPECT_GT(refused, 4);
}

// The seam whose allocation points operator new checks, while one is set.
std::atomic<test_seam*> watched_seam{nullptr};

// Every object the striped path allocates follows an allocation point of
// its own, so that the test above refuses each: one added without its point
// shows here as unannounced. Grids of each form, which allocate the same
// objects; from the first point to the end of compare_grids.
TEST(compare_grids_in_stripes, every_allocation_of_the_striped_path_follows_its_own_point) {
    for (const bool bits : {false, true}) {
        std::string input = "30 40\n";
        for (int k = 0; k < 2 * 30 * 40; ++k) input += k * 7 % 3 == 0 ? "1 " : "0 ";
        if (!bits) input = int_grids(20, 30);
        std::string bytes = "junk\n" + input;
        const temporary_file file(bytes, junk);
        test_seam seam;
        seam.caller_reads = false;
        const striped_file how = small_stripes(seam, 3);
        watched_seam.store(&seam);
        const comparison_outcome got = compare_striped(file, bytes.size(), how);
        watched_seam.store(nullptr);
        EXPECT_GT(got.cells_from_workers, 0U);
        EXPECT_GT(seam.allocations(), 4);
        EXPECT_EQ(seam.unannounced(), 0) << (bits ? "0/1 grids" : "int32 grids");
    }
}

TEST(compare_grids_in_stripes, reads_on_fewer_threads_when_a_thread_does_not_start) {
    const std::string input = int_grids(20, 30);
    const comparison_outcome expected = reference::compare(input);
    for (const bool caller_reads : {true, false})
        for (int at = 0; at <= 3; ++at) {
            test_seam seam;
            seam.caller_reads = caller_reads;
            seam.refuse_thread_at = at;
            const comparison_outcome got = compare_striped(input, small_stripes(seam, 4));
            ASSERT_TRUE(same(got, expected)) << describe(got) << " with thread " << at << " refused";
            if (at == 0) {
                EXPECT_EQ(got.cells_from_workers, 0U) << "no worker started";
            } else if (!caller_reads) {
                EXPECT_GT(got.cells_from_workers, 0U) << at << " workers started";
            }
        }
}

#if defined(__GLIBC__)
// The child's part of the test below: the striped path on four readers, the
// caller leaving every stripe to the workers, whose first calls into the C
// library go through the lazy-binding resolver, which saves every register
// state on the stack.
constexpr const char* large_tls_child = "GRIDSIM_LARGE_TLS_CHILD";

// glibc puts its static TLS at the top of every thread's stack, and
// GLIBC_TUNABLES' optional_static_tls grows it (as a preloaded library or a
// larger C library does): whatever it takes, each reader has its frames'
// room left, and the workers read. Run at 256-byte steps of TLS up to
// past the workers' stacks as they once were, each in a process of its
// own, since the tunable is read at start.
TEST(compare_grids_in_stripes, reads_in_stripes_whatever_static_tls_the_thread_library_takes) {
    const std::string input = int_grids(20, 30);
    if (std::getenv(large_tls_child) != nullptr) {
        test_seam seam;
        seam.caller_reads = false;
        const comparison_outcome got = compare_striped(input, small_stripes(seam, 4));
        ASSERT_TRUE(same(got, reference::compare(input))) << describe(got);
        EXPECT_GT(got.cells_from_workers, 0U) << "no worker read";
        return;
    }
    const std::string filter = std::string("--gtest_filter=") +
                               testing::UnitTest::GetInstance()->current_test_suite()->name() + "." +
                               testing::UnitTest::GetInstance()->current_test_info()->name();
    for (std::size_t tls = 0; tls <= std::size_t{72} * 1024; tls += 256) {
        const std::string tunable = "glibc.rtld.optional_static_tls=" + std::to_string(tls);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("GLIBC_TUNABLES", tunable.c_str(), 1);
            ::setenv(large_tls_child, "1", 1);
            const char* const arguments[] = {"striped_grids_test", filter.c_str(), "--gtest_brief=1", nullptr};
            ::execv("/proc/self/exe", const_cast<char* const*>(arguments));
            ::_exit(127);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Under qemu-user, without binfmt_misc, the test cannot run itself
        // again: the host cannot execute it.
        if (tls == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 127)
            GTEST_SKIP() << "this test cannot execute itself again here (an emulator)";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "with " << tunable << ": " << (WIFSIGNALED(status) ? "killed by signal " : "exit status ")
            << (WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
    }
}
#endif

}  // namespace
}  // namespace gridsim

// Every object allocated while a seam is watched is shown to it; the rest
// is malloc's, as the library's own operator new does. (GCC takes the
// replacement's free() for a mismatch with new where it inlines both.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    if (gridsim::test_seam* const seam = gridsim::watched_seam.load()) seam->saw_operator_new();
    if (void* const block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
