// A regular file's cells, read in stripes by worker threads and handed out
// in file order.
//
// Stripe k is nominally [from + k s, from + (k + 1) s) for the stripe size
// s, cut as stripe_source has it (stripe 0 starts at `from` itself). The
// stripes stop one to two stripes' worth before the end of the file as it
// was planned: that tail, and whatever the file has grown by, is left to
// the caller's one scanner, so no stripe is meant to meet the end of the
// file.
//
// Stripe k goes to slot k mod the slot count. Whoever gets to it first
// reads it: a worker takes the next stripe nobody has taken once its slot
// is free; the one thread that calls next() reads the stripe it hands out
// itself when nobody has taken it, and otherwise, while its worker reads
// it, reads the next untaken stripe ahead, or waits. Waits block on a
// condition variable. Nothing depends on the clock: which stripes there
// are, where they are cut and what is handed out depend only on the file.
//
// A stripe is clean when every number in it read ok up to its end cut. Any
// other stripe (a failed read of any kind, the end of the file met before
// the end cut, more cells than a slot holds, no memory for a scanner) is
// not, and next() hands it out so that the caller stops there: stripes
// after it are never handed out, whenever they were read. The caller reads
// on from the end of the last clean stripe with one scanner, the way it
// would have read the whole file. So every number handed out was read whole
// from bytes that were in the file, none is skipped, and no reading goes on
// past an end of the file that a stripe met.
//
// Memory: two slots a thread, each with room for the cells of a stripe as
// int32s, at first as many as the cells before the stripes took bytes and
// grown by the thread that fills it where a stripe has more (a failed
// growth makes that stripe unclean); a scanner a thread; a small stack a
// worker.
#pragma once

#include "aligned_cells.hpp"
#include "scan_kernel.hpp"
#include "striped_file.hpp"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <span>
#include <vector>

namespace gridsim {

class int_scanner;
class stripe_source;

struct stripe_plan {
    striped_file file;
    std::uint64_t from;      // where a scanner stood, after a number
    std::size_t block_size;  // of each stripe's scanner
    scan_kernel kernel;      // of each stripe's scanner
    // Bytes a cell took before the stripes (at least 1), from which a
    // slot's first room is sized.
    std::uint64_t bytes_per_cell = 1;
};

// One stripe's cells: int32s in `values`, which starts on a cell_alignment
// boundary. 0/1 cells too: the stripes run only once the first grid holds
// more than 0 and 1 (compare_grids), so its cells are bytes or int32s by
// then, never bits.
struct stripe_cells {
    std::uint32_t stripe = 0;
    bool clean = false;
    bool read_by_worker = false;
    std::size_t count = 0;
    std::span<const std::int32_t> values;
    std::uint64_t end = 0;  // the file offset after the stripe's last byte, or its start when it had none
};

class stripe_reader {
public:
    // Starts the workers: as many as the system lets it, perhaps none.
    // Throws bad_alloc before starting any.
    explicit stripe_reader(const stripe_plan& plan);
    // Stops the workers and waits for them.
    ~stripe_reader();
    stripe_reader(const stripe_reader&) = delete;
    stripe_reader& operator=(const stripe_reader&) = delete;

    // How many stripes there are, handed out or not.
    [[nodiscard]] std::uint32_t stripe_count() const noexcept { return stripe_count_; }
    // How many workers started.
    [[nodiscard]] std::size_t worker_count() const noexcept { return workers_.size(); }

    // The next stripe in file order, once it is read, handing the one
    // before back to the workers (its cells are then gone); nullptr after
    // the last stripe, and at once when no worker started. One thread only.
    const stripe_cells* next() noexcept;
    // The file offset just after the first `cells` cells of a clean stripe
    // handed out, found by reading it again (stripes keep values, not
    // where each ends). Throws bad_alloc.
    [[nodiscard]] std::uint64_t offset_after(const stripe_cells& stripe, std::size_t cells) const;
    // Tells the workers to stop after the stripe each reads now, without
    // waiting for them (the destructor does), so that their cores are free
    // while the caller reads on.
    void stop() noexcept;

private:
    struct slot {
        bool read_in = false;  // holds stripe `cells.stripe`, read
        stripe_cells cells;
        aligned_cells values;
        std::size_t capacity = 0;  // cells `values` holds
    };

    static void* run_worker(void* reader) noexcept;
    void work() noexcept;
    [[nodiscard]] bool may_take(std::uint32_t stripe) const noexcept;
    void read_taken(std::unique_lock<std::mutex>& lock, std::uint32_t stripe, int_scanner& scanner,
                    bool by_worker) noexcept;
    [[nodiscard]] stripe_source source_of(std::uint32_t stripe) const noexcept;
    void fill(slot& into, std::uint32_t stripe, int_scanner& scanner) const noexcept;
    void read_cells(int_scanner& scanner, slot& into) const noexcept;
    [[nodiscard]] bool grow(slot& into, std::size_t count) const noexcept;

    stripe_plan plan_;
    std::uint32_t stripe_count_;
    std::size_t most_cells_;  // a stripe's cells at most: more make it unclean
    std::size_t slot_count_;
    bool reader_reads_;
    std::unique_ptr<slot[]> slots_;
    // A scanner a thread, made before any starts and reused for every
    // stripe: the reader's first, then one a worker.
    std::vector<int_scanner> scanners_;

    // All below, but the reader's own next_to_hand_out_ and holding_ and
    // the worker list, under mutex_; a slot's cells are written by whoever
    // took its stripe, outside the mutex, while its read_in is false.
    std::mutex mutex_;
    std::condition_variable work_ready_;     // a worker may take a stripe, or stop
    std::condition_variable stripe_read_;    // the stripe the reader waits for is read
    std::uint32_t next_untaken_ = 0;
    std::uint32_t handed_back_ = 0;  // stripes [0, handed_back_) are handed back: their slots are free
    bool stopping_ = false;
    unsigned workers_waiting_ = 0;
    bool reader_waiting_ = false;
    std::size_t scanners_given_ = 1;

    std::uint32_t next_to_hand_out_ = 0;
    bool holding_ = false;  // the caller holds stripe next_to_hand_out_ - 1
    std::vector<pthread_t> workers_;
};

}  // namespace gridsim
