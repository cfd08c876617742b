#include "compare/striped_grids.hpp"

#include "compare/bits_first.hpp"
#include "compare/first_grid_views.hpp"
#include "parallel/ordered_stripes.hpp"
#include "parallel/stripe_source.hpp"
#include "parallel/worker_crew.hpp"
#include "scan/int_scanner.hpp"
#include "storage/aligned_cells.hpp"
#include "storage/bit_cells.hpp"
#include "storage/cell_memory.hpp"
#include "storage/packed_bits.hpp"

#include <algorithm>
#include <cassert>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace gridsim {
namespace {

struct stripe_task {
    const striped_file& file;
    std::uint64_t from;          // the file offset where a scanner stood, after a cell of the first grid
    std::uint64_t cells_before;  // cells of the first grid read before `from`, fewer than total
    std::uint64_t total;         // cells a grid
    // The first grid's cells: [0, cells_before) read, then a room open up to
    // room_end, at least the lesser of the grid's rest and
    // most_cells_in_stripes(). The stripes store only into the room, and
    // compare with every cell once the grid is complete.
    first_grid_store& a;
    std::uint64_t room_end;
    std::size_t block_size;  // of each reader's scanner
    scan_kernel kernel;      // of each reader's scanner
};

struct stripes_read {
    // The index after the last cell read, over both grids, those before
    // the stripes included: 2 total when the stripes completed both grids.
    std::uint64_t next_index = 0;
    std::uint64_t equal = 0;  // second-grid cells read equal to the first grid's
    // The file offset where one scanner reads on, or, with both grids
    // complete, just past the last cell of the second.
    std::uint64_t resume = 0;
    std::uint64_t cells_from_workers = 0;  // cells put in place by threads other than the caller
};

// A file of more stripes than this (512 TiB) has the rest read by the
// caller's scanner after the last.
constexpr std::uint32_t most_stripes = std::uint32_t{1} << 30;

std::uint32_t stripes_in(const striped_file& file, std::uint64_t from) noexcept {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(file.stripe_count(from), most_stripes));
}

// A stripe's cells at most: each number but the last in a stripe takes two
// bytes or more, and one more may start at its end. More make the stripe
// unclean, which costs only time (numbers glued by their signs, "-1-1").
std::size_t most_cells_in_a_stripe(const striped_file& file) noexcept { return file.stripe_size / 2 + 2; }

// How `count` cells from index `first` on, numbered over both grids of
// `total` cells each in reading order, fall in the grids: the one place
// that does this arithmetic.
struct over_grids {
    std::uint64_t in_first;   // the first grid's cells [first, first + in_first)
    std::uint64_t in_second;  // then the second grid's, from its cell second_at
    std::uint64_t second_at;
    bool ends_second;  // the second grid's last cell is among them, or they go past it
};
constexpr over_grids split_over_grids(std::uint64_t first, std::uint64_t count, std::uint64_t total) noexcept {
    const std::uint64_t in_first = first < total ? std::min(count, total - first) : 0;
    const std::uint64_t second_from = first + in_first;
    return {.in_first = in_first,
            .in_second = count - in_first,
            .second_at = second_from >= total ? second_from - total : 0,
            .ends_second = first + count >= 2 * total};
}

// A reader's int32 buffers, each on a cache line's boundary, in one block
// from cell_memory: a block of 2 MiB or more is a mapping, which the
// program leaves to its exit. Freed one by one, as blocks of their own,
// their unmapping cost the caller 1 ms after the readers had stopped, in
// the other cores' TLB flushes (docs/design.md).
class int32_buffers {
public:
    // Throws bad_alloc, also where `seam` refuses it.
    int32_buffers(unsigned count, std::size_t cells, striping_seam* seam)
        : stride_((cells * sizeof(std::int32_t) + cell_alignment - 1) / cell_alignment * cell_alignment),
          bytes_(count * stride_ + cell_alignment) {
        allocation_point(seam, allocation::block);
        block_ = cell_memory::resize(nullptr, 0, 0, bytes_);
        if (block_ == nullptr) throw std::bad_alloc();
        auto* const start = static_cast<unsigned char*>(block_);
        first_ = start + (cell_alignment - reinterpret_cast<std::uintptr_t>(start) % cell_alignment) % cell_alignment;
    }
    int32_buffers(const int32_buffers&) = delete;
    int32_buffers& operator=(const int32_buffers&) = delete;
    ~int32_buffers() { cell_memory::release(block_, bytes_); }

    [[nodiscard]] std::int32_t* operator[](unsigned k) const noexcept {
        return reinterpret_cast<std::int32_t*>(first_ + k * stride_);
    }

private:
    std::size_t stride_;
    std::size_t bytes_;
    void* block_ = nullptr;
    unsigned char* first_ = nullptr;  // buffer 0, on a cache line's boundary
};

// What one reading thread owns: its stripe source, its scanner over it, and
// two buffers, each for one stripe's cells and one more, which tells that
// there were too many. With two, a reader scans its next stripe while the
// counts before its last one come in, instead of sleeping until they do
// (docs/design.md). A buffer holds its cells as bits while they are 0 or 1
// and the first grid is kept in bits (a 32nd of the memory), as int32s
// otherwise; the int32 buffer's pages are touched only when used.
struct reader_kit {
    static constexpr unsigned buffers = 2;
    // Cells scan_bits() reads at a time.
    static constexpr std::size_t bit_batch = 4096;

    reader_kit(const stripe_task& task, std::size_t cells)
        : source(task.file.fd, task.file.seam), scanner_block(task.file.seam),
          scanner(source, task.block_size, task.kernel), buffer_cells(cells + 1),
          int32_buffer(buffers, buffer_cells, task.file.seam) {
        for (unsigned r = 0; r < buffers; ++r) {
            allocation_point(task.file.seam, allocation::block);
            bit_buffer[r].reserve_bytes((buffer_cells + 63) / 64 * sizeof(std::uint64_t));
        }
    }

    stripe_source source;
    allocation_ahead scanner_block;  // the scanner's block
    int_scanner scanner;
    std::size_t buffer_cells;
    int32_buffers int32_buffer;
    bit_cells bit_buffer[buffers];
    std::uint64_t batch_words[bit_batch / 64];
    std::int32_t few[int32s_after_bits];

    // What this reader did: second-grid cells it read equal to the first
    // grid's, cells it put in place, and just past the second grid's last
    // cell where its stripe held that.
    std::uint64_t equal = 0;
    std::uint64_t cells_put = 0;
    std::optional<std::uint64_t> last_offset;
};

// What a scan of a stripe read: `count` cells into a buffer, as bits or as
// int32s, and the status of the scan that stopped it (ok when the limit
// was reached).
struct stripe_cells {
    std::size_t count;
    scan_status status;
    bool in_bits;
};

// A stripe's cells into a reader's buffer: as bits while they are 0 or 1,
// then, from the first that is neither, every one as int32s.
struct into_stripe_buffer {
    bit_cells& bits;
    std::int32_t* cells;
    std::size_t limit;
    bool in_bits = true;
    std::size_t int32s = 0;  // cells in `cells`, once not in bits

    [[nodiscard]] bool keeps_bits() const noexcept { return in_bits; }
    [[nodiscard]] std::size_t size() const noexcept { return in_bits ? bits.size() : int32s; }
    void take_bits(std::span<const std::uint64_t> words, std::size_t count) noexcept {
        bits.append_words(words, count, limit);
    }
    void take_cells(std::span<const std::int32_t> values) noexcept {
        if (in_bits) {
            if (bits.append(values, limit)) return;
            // A cell that is neither: the buffer goes on in int32s.
            int32s = bits.size();
            unpack_words(bits.words(), int32s, cells);
            in_bits = false;
        }
        std::copy(values.begin(), values.end(), cells + int32s);
        int32s += values.size();
    }
};

// Scans up to `limit` cells (at most the buffer's size) into the buffer, into
// its bits first when `try_bits`, until a cell is neither 0 nor 1.
stripe_cells scan_cells(reader_kit& kit, unsigned buffer, std::size_t limit, bool try_bits) noexcept {
    std::int32_t* const cells = kit.int32_buffer[buffer];
    std::size_t count = 0;
    if (try_bits) {
        kit.bit_buffer[buffer].truncate(0);
        into_stripe_buffer sink{.bits = kit.bit_buffer[buffer], .cells = cells, .limit = limit};
        while (sink.in_bits && sink.size() < limit) {
            const bits_first_read read = read_bits_first(
                kit.scanner, std::min(limit - sink.size(), reader_kit::bit_batch), kit.batch_words, kit.few, sink);
            if (!read) return {sink.size(), read.int32s.status, sink.in_bits};
        }
        if (sink.in_bits) return {sink.size(), scan_status::ok, true};
        count = sink.int32s;
    }
    const scan_many_result read = kit.scanner.scan_into({cells + count, limit - count});
    return {count + read.count, read.status, false};
}

// A stripe a reader has scanned and not yet put in place.
struct scanned_stripe {
    std::uint32_t stripe;
    std::size_t count;
    bool clean;
    bool in_bits;
    unsigned buffer;
};

// What the readers do with a stripe's cells: scan them, store the first
// grid's, compare the second grid's; the order of the stripes is
// ordered_stripes'. Each reader adds up what it did in its own kit.
class stripe_readers {
public:
    stripe_readers(const stripe_task& task, ordered_stripes& order)
        : task_(task), order_(order), striped_end_(task.file.striped_end(task.from)),
          bits_first_(task.a.form() == cell_form::bits) {}

    // Reads stripes until none is left to read: each is scanned and its
    // count published at once, and put in place after the next one is
    // scanned, by when the counts before it have mostly come in.
    void work(reader_kit& kit) noexcept {
        scanned_stripe held[reader_kit::buffers];
        unsigned holding = 0;  // held[0] the oldest
        for (;;) {
            // At every turn, not only when a stripe is taken, which let the
            // stores catch up with the faulting in (docs/design.md).
            task_.a.fault_in_ahead_of(order_.chained_to());
            if (holding < reader_kit::buffers) {
                // Blocks only with nothing held: what it holds may be what
                // frees the ring.
                const std::optional<std::uint32_t> stripe = order_.take(holding == 0);
                if (stripe) {
                    const unsigned buffer = holding == 0 ? 0 : 1 - held[0].buffer;
                    held[holding++] = scan(*stripe, buffer, kit);
                    continue;
                }
                if (holding == 0) break;
            }
            put_in_place(held[0], kit);
            held[0] = held[1];
            --holding;
        }
        if (task_.file.seam != nullptr) task_.file.seam->reader_stopped();
    }

private:
    // Points the reader's source at a stripe, its scanner at the start.
    void start_reading(std::uint32_t stripe, reader_kit& kit) const noexcept {
        const std::uint64_t begin = task_.from + std::uint64_t{stripe} * task_.file.stripe_size;
        kit.source.reset(begin, std::min(begin + task_.file.stripe_size, striped_end_), stripe != 0);
        kit.scanner.restart();
    }

    scanned_stripe scan(std::uint32_t stripe, unsigned buffer, reader_kit& kit) noexcept {
        start_reading(stripe, kit);
        const stripe_cells read = scan_cells(kit, buffer, kit.buffer_cells, bits_first_);
        // Clean: every number read ok up to the end cut, which was found
        // before the end of the file; and fewer than the buffer holds.
        const bool clean = read.status == scan_status::end_of_input && !kit.source.met_file_end();
        order_.publish(stripe, read.count, clean, kit.source.delivered_end());
        return {stripe, read.count, clean, read.in_bits, buffer};
    }

    // Stores the first grid's cells of a stripe that is used, then
    // compares its second grid's once the first grid is complete.
    void put_in_place(scanned_stripe scanned, reader_kit& kit) noexcept {
        if (!scanned.clean) return;
        const std::optional<std::uint64_t> first_or_none = order_.first_index(scanned.stripe);
        if (!first_or_none) return;
        const std::uint64_t first = *first_or_none;
        const std::uint64_t total = task_.total;
        if (split_over_grids(first, scanned.count, total).ends_second) {
            // The second grid's last cell is here: where it ends is the
            // offset the run leaves, found by reading the stripe again (a
            // scan keeps values, not where each ends). Its cells are taken
            // from that reading, so that they and the offset come from the
            // same bytes; a file cut in between leaves the stripe unused.
            const auto needed = static_cast<std::size_t>(2 * total - first);
            const std::optional<stripe_cells> again = read_again(scanned.stripe, needed, scanned.buffer, kit);
            if (!again) return order_.leave_unused(scanned.stripe);
            kit.last_offset = kit.source.delivered_from() + kit.scanner.consumed();
            scanned.count = again->count;
            scanned.in_bits = again->in_bits;
        }
        const over_grids split = split_over_grids(first, scanned.count, total);
        const auto in_first = static_cast<std::size_t>(split.in_first);
        if (in_first != 0) {
            // The room holds every first-grid cell the stripes can have: a
            // clean stripe has fewer cells than a reader's buffer holds.
            assert(first + in_first <= task_.room_end);
            if (task_.file.seam != nullptr) task_.file.seam->before_storing(first, in_first);
            if (scanned.in_bits)
                task_.a.store_bits(first, kit.bit_buffer[scanned.buffer].words(), in_first);
            else
                task_.a.store(first, {kit.int32_buffer[scanned.buffer], in_first});
        }
        order_.mark_stored(scanned.stripe);
        if (split.in_second != 0) {
            order_.wait_until_stored_below(total, [&] {
                if (task_.file.seam != nullptr) task_.file.seam->waits_for_stores_below(total);
            });
            kit.equal += equal_in_second_grid(scanned, kit, in_first, split.second_at);
        }
        kit.cells_put += scanned.count;
    }

    // The stripe's cells from `in_first` on equal to the first grid's from
    // cell `at`, once the first grid is complete.
    std::uint64_t equal_in_second_grid(const scanned_stripe& scanned, reader_kit& kit, std::size_t in_first,
                                       std::uint64_t at_cell) const noexcept {
        const auto at = static_cast<std::size_t>(at_cell);
        const std::size_t count = scanned.count - in_first;
        return visit_first_grid(task_.a, [&](const auto& cells_of_a) -> std::uint64_t {
            if (!scanned.in_bits) return cells_of_a.equal_in(at, {kit.int32_buffer[scanned.buffer] + in_first, count});
            const bit_cells& bits = kit.bit_buffer[scanned.buffer];
            if (in_first % 64 == 0) return cells_of_a.equal_bits(at, bits.words().subspan(in_first / 64), count);
            // Cells that do not start a word: shifted to start one, a
            // batch at a time.
            std::uint64_t equal = 0;
            constexpr std::size_t batch = reader_kit::bit_batch;
            for (std::size_t j = 0; j < count; j += batch) {
                const std::size_t now = std::min(batch, count - j);
                for (std::size_t w = 0; w < (now + 63) / 64; ++w)
                    kit.batch_words[w] = bits.bits_at(in_first + j + 64 * w);
                equal += cells_of_a.equal_bits(at + j, kit.batch_words, now);
            }
            return equal;
        });
    }

    // The first `cells` cells of a stripe read again into the reader's
    // buffer; nullopt if they no longer read cleanly.
    std::optional<stripe_cells> read_again(std::uint32_t stripe, std::size_t cells, unsigned buffer,
                                           reader_kit& kit) const noexcept {
        start_reading(stripe, kit);
        const stripe_cells read = scan_cells(kit, buffer, cells, bits_first_);
        if (read.status != scan_status::ok) return std::nullopt;
        return read;
    }

    const stripe_task& task_;
    ordered_stripes& order_;
    const std::uint64_t striped_end_;
    // Whether stripes are scanned to bits first: the first grid was kept in
    // bits when they started.
    const bool bits_first_;
};

// At most this many cells are in the stripes after `from`.
std::uint64_t most_cells_in_stripes(const striped_file& file, std::uint64_t from) noexcept {
    return std::uint64_t{stripes_in(file, from)} * most_cells_in_a_stripe(file);
}

// Reads the stripes after task.from and returns once every thread has
// stopped. Throws bad_alloc before any stripe is read.
stripes_read read_stripes(const stripe_task& task) {
    const unsigned readers = std::max(task.file.readers, 1U);
    allocation_point(task.file.seam);
    ordered_stripes order({.stripes = stripes_in(task.file, task.from),
                           .ring = 4 * std::size_t{readers},
                           .first_index = task.cells_before,
                           .end_index = 2 * task.total,
                           .from = task.from});
    stripe_readers reading(task, order);
    // Every allocation before any thread starts: nothing below throws.
    std::vector<std::unique_ptr<reader_kit>> kits;
    allocation_point(task.file.seam);
    kits.reserve(readers);
    for (unsigned r = 0; r < readers; ++r) {
        allocation_point(task.file.seam);
        kits.push_back(std::make_unique<reader_kit>(task, most_cells_in_a_stripe(task.file)));
    }
    // Worker k reads with kits[k]; the caller with kits[0].
    struct reading_job {
        stripe_readers& readers;
        std::vector<std::unique_ptr<reader_kit>>& kits;
    } job{reading, kits};
    allocation_point(task.file.seam);
    worker_crew workers(
        readers,
        [](void* job_of_all, std::size_t k) noexcept {
            auto& [on, with] = *static_cast<reading_job*>(job_of_all);
            on.work(*with[k]);
        },
        &job);

    // Nothing below throws.
    const std::size_t asked = readers - 1;
    workers.start(task.file.seam == nullptr ? asked : task.file.seam->threads_that_start(asked));
    if (task.file.seam == nullptr || task.file.seam->caller_reads_stripes()) reading.work(*kits[0]);
    workers.join();

    const ordered_stripes::result used = order.outcome();
    stripes_read read{.next_index = used.next_index, .resume = used.resume};
    for (unsigned r = 0; r < readers; ++r) {
        read.equal += kits[r]->equal;
        if (r != 0) read.cells_from_workers += kits[r]->cells_put;
        // Only the stripe with the second grid's last cell sets it, and
        // only once it is put in place: both grids are then complete.
        if (kits[r]->last_offset) read.resume = *kits[r]->last_offset;
    }
    return read;
}

}  // namespace

rest_of_file::rest_of_file(const striped_file& file, const int_scanner& like)
    : source(file.fd, file.seam), scanner_block(file.seam), scanner(source, like.block_size(), like.kernel()) {}

std::optional<striped_reading> read_in_stripes(const striped_file& file, const int_scanner& in, std::uint64_t total,
                                               first_grid_store& a) noexcept {
    const std::uint64_t from = file.offset + in.consumed();
    if (a.size() >= total || !file.worth_striping(from)) return std::nullopt;
    const std::uint64_t before = a.size();
    const std::uint64_t room = std::min(total - before, most_cells_in_stripes(file, from));
    striped_reading reading;
    try {
        // Made before the stripes, so that without memory for it `in`
        // reads on instead.
        allocation_point(file.seam);
        reading.rest = std::make_unique<rest_of_file>(file, in);
        allocation_point(file.seam, allocation::block);
        a.open_room(static_cast<std::size_t>(room));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    try {
        const stripes_read read = read_stripes({.file = file,
                                                .from = from,
                                                .cells_before = before,
                                                .total = total,
                                                .a = a,
                                                .room_end = before + room,
                                                .block_size = in.block_size(),
                                                .kernel = in.kernel()});
        a.close_room(std::min(read.next_index, total));
        reading.equal = read.equal;
        reading.second_cells_read = read.next_index > total ? read.next_index - total : 0;
        reading.cells_from_workers = read.cells_from_workers;
        reading.consumed = read.resume - file.offset;
        if (read.next_index == 2 * total)
            reading.rest.reset();
        else
            reading.rest->source.reset(read.resume, stripe_source::open_end, false);
        return reading;
    } catch (const std::bad_alloc&) {
        // No memory for the readers: one scanner reads it all.
        a.close_room(before);
        return std::nullopt;
    }
}

}  // namespace gridsim
