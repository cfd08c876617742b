// The first grid's storage past the 2 MiB at which blocks become mappings:
// grown to sizes that are not whole units, widened in place, every cell
// kept, and given back.
#include "storage/bit_cells.hpp"
#include "storage/cell_buffer.hpp"
#include "storage/cell_memory.hpp"
#include "storage/pages.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace gridsim {
namespace {

template <class T>
T value_of(std::size_t k) {
    return static_cast<T>(k * 7 + 3);
}

// Appends `count` cells in chunks of `chunk`, as the comparison's batches
// do, up to `limit`.
template <class T>
cell_buffer<T> filled(std::size_t count, std::size_t chunk, std::uint64_t limit) {
    cell_buffer<T> cells;
    for (std::size_t done = 0; done < count;) {
        const std::size_t now = std::min(chunk, count - done);
        const std::span<T> room = cells.grow(now, limit);
        for (std::size_t k = 0; k < now; ++k) room[k] = value_of<T>(done + k);
        done += now;
    }
    return cells;
}

template <class T>
testing::AssertionResult holds_every_cell(const cell_buffer<T>& cells, std::size_t count) {
    if (cells.size() != count) return testing::AssertionFailure() << cells.size() << " cells, not " << count;
    for (std::size_t k = 0; k < count; ++k)
        if (cells.cells()[k] != value_of<T>(k))
            return testing::AssertionFailure() << "cell " << k << " of " << count << " is " << +cells.cells()[k];
    return testing::AssertionSuccess();
}

constexpr std::size_t unit = std::size_t{2} << 20;

TEST(cell_buffer, grows_past_2_mib_to_sizes_that_are_not_whole_units_keeping_every_cell) {
    // Cells of int32: one byte past a unit, a unit and a half, two and a
    // bit; limits at the count itself and far above it; chunks that do
    // and do not divide the unit.
    for (const std::size_t count : {unit / 4 + 1, unit * 3 / 8, unit / 2 + 12345, unit * 5 / 4 + 7})
        for (const std::uint64_t limit : {std::uint64_t{count}, std::uint64_t{1} << 40})
            for (const std::size_t chunk : {std::size_t{4096}, std::size_t{1000}}) {
                EXPECT_TRUE(holds_every_cell(filled<std::int32_t>(count, chunk, limit), count))
                    << count << " cells to a limit of " << limit << " in chunks of " << chunk;
            }
}

TEST(cell_buffer, widens_past_2_mib_in_place_keeping_every_cell) {
    for (const std::size_t count : {unit + 1, unit * 3 / 2 + 5, std::size_t{600'001}}) {
        cell_buffer<std::int8_t> narrow = filled<std::int8_t>(count, 4096, count);
        ASSERT_TRUE(holds_every_cell(narrow, count));
        cell_buffer<std::int32_t> wide =
            cell_buffer<std::int32_t>::widened_from<std::int8_t>(std::move(narrow), narrow.capacity());
        for (std::size_t k = 0; k < count; ++k)
            ASSERT_EQ(wide.cells()[k], value_of<std::int8_t>(k)) << "cell " << k << " of " << count << " widened";
        // And on growing after the widening.
        const std::span<std::int32_t> more = wide.grow(unit / 8 + 3, std::uint64_t{1} << 40);
        for (std::size_t k = 0; k < more.size(); ++k) more[k] = -1;
        EXPECT_EQ(wide.cells()[count - 1], value_of<std::int8_t>(count - 1));
        EXPECT_EQ(wide.cells().back(), -1);
    }
}

// Widening in place at every relation between the cells held, the block's
// real size and the 2 MiB mapping unit: cells of fewer bytes than a unit in
// a block from malloc or in a whole unit (a grid declared larger, whose
// capacity doubled past 2 MiB), at a unit, past it; the block then grown.
TEST(cell_buffer, widens_in_place_at_every_size_against_the_2_mib_unit) {
    const std::size_t counts[] = {1000, unit / 2, unit - 1, unit, unit + 1, 1'500'000};
    const std::uint64_t limits[] = {0, 2'100'000, std::uint64_t{1} << 40};  // 0: the count itself
    for (const std::size_t count : counts)
        for (const std::uint64_t declared : limits) {
            const std::uint64_t limit = declared == 0 ? count : declared;
            SCOPED_TRACE(testing::Message() << count << " one-byte cells to a limit of " << limit);
            cell_buffer<std::int8_t> narrow = filled<std::int8_t>(count, 4096, limit);
            cell_buffer<std::int32_t> wide =
                cell_buffer<std::int32_t>::widened_from<std::int8_t>(std::move(narrow), narrow.capacity());
            ASSERT_EQ(wide.size(), count);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(wide.cells()[k], value_of<std::int8_t>(k)) << "cell " << k;
            const std::span<std::int32_t> more = wide.grow(unit / 4 + 1, std::uint64_t{1} << 40);
            for (std::size_t k = 0; k < more.size(); ++k) more[k] = static_cast<std::int32_t>(k);
            for (std::size_t k = 0; k < count; ++k)
                ASSERT_EQ(wide.cells()[k], value_of<std::int8_t>(k)) << "cell " << k;
            EXPECT_EQ(wide.cells().back(), static_cast<std::int32_t>(more.size() - 1));
        }
}

// The same for cells held as bits, widened to bytes or to int32s.
TEST(cell_buffer, widens_bits_in_place_at_every_size_against_the_2_mib_unit) {
    const auto bit_of = [](std::size_t k) { return static_cast<std::int32_t>((k * k + k / 7) % 3 == 0 ? 1 : 0); };
    const std::size_t counts[] = {1000, unit * 8 - 1, unit * 8 + 65, 20'000'000};
    const std::uint64_t limits[] = {0, std::uint64_t{1} << 40};
    for (const std::size_t count : counts)
        for (const std::uint64_t declared : limits) {
            const std::uint64_t limit = declared == 0 ? count : declared;
            SCOPED_TRACE(testing::Message() << count << " bit cells to a limit of " << limit);
            const auto bits = [&] {
                bit_cells cells;
                std::vector<std::int32_t> chunk(4096);
                for (std::size_t done = 0; done < count; done += chunk.size()) {
                    chunk.resize(std::min<std::size_t>(4096, count - done));
                    for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = bit_of(done + k);
                    EXPECT_TRUE(cells.append(chunk, limit));
                }
                return cells;
            };
            const cell_buffer<std::int8_t> bytes = bits().widened<std::int8_t>(limit);
            ASSERT_EQ(bytes.size(), count);
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(bytes.cells()[k], bit_of(k)) << "byte cell " << k;
            const cell_buffer<std::int32_t> words = bits().widened<std::int32_t>(limit);
            ASSERT_EQ(words.size(), count);
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(words.cells()[k], bit_of(k)) << "int32 cell " << k;
        }
}

// The whole pages inside a range, for pages of 4, 16 and 64 KiB: on the
// page's boundaries at both ends, inside the range, and every whole page
// of it taken. A span cut to smaller pages than the system's would have
// madvise(2) hand back bytes past the range.
TEST(pages, whole_pages_inside_a_range_are_cut_to_the_page_they_are_asked_for) {
    for (const std::size_t page : {std::size_t{4096}, std::size_t{16384}, std::size_t{65536}})
        for (const std::uintptr_t at : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{4096}, page - 1, page,
                                        3 * page + 4096, 7 * page + 5})
            for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, page - 1, page, page + 1, 2 * page - 1,
                                            16 * page, 16 * page + 4096 + 5, 40 * page + 3}) {
                const pages::span got = pages::whole_pages_inside(at, bytes, page);
                SCOPED_TRACE(testing::Message() << "pages of " << page << ", " << bytes << " bytes at " << at);
                EXPECT_EQ(got.whole % page, 0U);
                if (got.whole == 0) {
                    // No whole page inside: none starts in the range with a page's room after it.
                    const std::uintptr_t next = (at + page - 1) / page * page;
                    EXPECT_LT(at + bytes, next + page);
                    continue;
                }
                EXPECT_EQ((at + got.skip) % page, 0U);
                EXPECT_LE(got.skip + got.whole, bytes);
                EXPECT_LT(got.skip, page);
                EXPECT_LT(bytes - got.skip - got.whole, page);
            }
}

// Zeroing a range of a block, from every kind of start and length around
// the pages the system may take back, leaves every byte outside it as it
// was, in a mapping and in a block from malloc, with the system's pages and
// as if they were 16 or 64 KiB (as on arm64 kernels).
TEST(cell_memory, zeroes_exactly_the_range_it_is_given_for_pages_of_every_size) {
    for (const std::size_t page : {pages::size(), std::size_t{16384}, std::size_t{65536}}) {
        if (page % pages::size() != 0) continue;
        const std::size_t starts[] = {0, 1, page - 1, page, page + 4096 + 7};
        const std::size_t lengths[] = {0, 1, page - 1, 16 * page, 16 * page + 4096 + 5, 40 * page + 3};
        for (const std::size_t size : {4 * unit, std::size_t{1} << 20}) {
            std::size_t bytes = size;
            auto* const block = static_cast<unsigned char*>(cell_memory::resize(nullptr, 0, 0, bytes));
            ASSERT_NE(block, nullptr);
            for (const std::size_t start : starts)
                for (const std::size_t length : lengths) {
                    if (start + length > bytes) continue;
                    std::memset(block, 0xab, bytes);
                    cell_memory::zero(block + start, length, page);
                    for (std::size_t k = 0; k < bytes; ++k) {
                        const unsigned char expected = k >= start && k < start + length ? 0 : 0xab;
                        ASSERT_EQ(block[k], expected) << "byte " << k << " after zeroing " << length << " bytes from "
                                                      << start << " of a block of " << bytes << ", pages of " << page;
                    }
                }
            cell_memory::release(block, bytes);
        }
    }
}

#if defined(__linux__)
// Whether every page of the block is mapped: mincore(2) fails on a range
// that holds an unmapped page.
bool is_mapped(void* data, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((bytes + page - 1) / page);
    return ::mincore(data, bytes, resident.data()) == 0;
}

TEST(cell_memory, releases_a_mapping_unless_mappings_are_left_to_the_exit) {
    struct back_to_the_default {
        ~back_to_the_default() { cell_memory::leave_mappings_to_exit(false); }
    } restore;
    for (const bool left : {false, true}) {
        cell_memory::leave_mappings_to_exit(left);
        std::size_t bytes = 2 * unit;
        void* const block = cell_memory::resize(nullptr, 0, 0, bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, bytes);
        cell_memory::release(block, bytes);
        EXPECT_EQ(is_mapped(block, bytes), left) << (left ? "left to the exit" : "released by default");
        if (left) ::munmap(block, bytes);
    }
}
#endif

}  // namespace
}  // namespace gridsim
