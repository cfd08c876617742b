// A regular file's cells, read in stripes by worker threads and handed out
// in file order.
//
// Stripe k is nominally [from + k s, from + (k + 1) s) for the stripe size
// s, cut as stripe_source has it (stripe 0 starts at `from` itself, the last
// reads to the file's end). Each worker takes the next stripe no worker has
// taken, waits for its slot (stripe k uses slot k mod the slot count) to be
// handed back, scans the stripe with a scanner of its own into the slot,
// and the one thread that reads takes the slots in stripe order. Per slot
// one atomic word orders it all (free for stripe k, stripe k read in, or
// stripe k taken over by the reader: stripe_reader.cpp). The reader reads a
// stripe itself when no worker has taken it, when its worker is more than
// the straggler deadline late, and, while it waits, the next stripe whose
// slot is free. It gives the stripes up once getting them has cost it more
// than reading them all itself would have (striped_file::stripes_to_take);
// the caller then reads on as after the last stripe.
//
// A stripe is clean when every number in it read ok up to its end. Anything
// else (a failed read of any kind, more cells than a slot holds, no memory
// for a scanner) is not, and says nothing about the cells: the caller reads
// on from the end of the last clean stripe with one scanner, the way it
// would have read the whole file. So the stripes never change an answer;
// they only read the cells a single scanner would, on more cores.
//
// Memory: two slots a worker and one for the reader, each with room for
// the cells of a stripe as int32s (touched only as far as they are
// written), and each worker's scanner block.
#pragma once

#include "aligned_cells.hpp"
#include "scan_kernel.hpp"
#include "striped_file.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace gridsim {

class int_scanner;

struct stripe_plan {
    striped_file file;
    std::uint64_t from;      // where a scanner stood, after a number
    std::size_t block_size;  // of each worker's scanner
    scan_kernel kernel;      // of each worker's scanner
};

// One stripe's cells, as its worker read them: int32s in `values`, which
// starts on a cell_alignment boundary. 0/1 cells too: the stripes run only
// once the first grid holds more than 0 and 1 (compare_grids), so its cells
// are bytes or int32s by then, never bits.
struct stripe_cells {
    bool clean = false;
    std::size_t count = 0;
    std::span<const std::int32_t> values;
    std::uint64_t end = 0;  // the file offset after the stripe's last byte, or its start when it had none
};

class stripe_reader {
public:
    // Starts the workers; as many as the system lets it, perhaps none.
    // Throws bad_alloc before starting any.
    explicit stripe_reader(const stripe_plan& plan);
    // Stops the workers and waits for them.
    ~stripe_reader();
    stripe_reader(const stripe_reader&) = delete;
    stripe_reader& operator=(const stripe_reader&) = delete;

    // The next stripe in file order, once it is read, handing the one
    // before back to the workers (its cells are then gone); nullptr after
    // the last stripe, at once when no worker started, and from the stripe
    // on which the stripes stop paying (striped_file::stripes_to_take). One
    // thread only.
    const stripe_cells* next() noexcept;
    // Tells the workers to stop after the stripe each reads now, without
    // waiting for them (the destructor does), so that their cores are free
    // while the caller reads on.
    void stop() noexcept;

private:
    struct slot {
        std::atomic<std::uint32_t> state{0};
        stripe_cells cells;
        aligned_cells values;
    };

    void work() noexcept;
    void read_claimed(std::uint32_t stripe) noexcept;
    void fill(slot& into, std::uint32_t stripe) const noexcept;
    void read_cells(int_scanner& scanner, slot& into) const noexcept;
    bool wait_for(const std::atomic<std::uint32_t>& state, std::uint32_t wanted, bool deadline) noexcept;
    struct pending_slot;
    void hand_back(std::uint32_t stripe) noexcept;
    bool pass_on(const pending_slot& pending) noexcept;
    void pass_on_pending() noexcept;
    bool read_one_ahead() noexcept;
    bool wait_for_slot(const std::atomic<std::uint32_t>& state, std::uint32_t stripe) const noexcept;
    const stripe_cells* take_next() noexcept;
    [[nodiscard]] bool worth_going_on() const noexcept;

    stripe_plan plan_;
    std::uint32_t stripe_count_;
    std::size_t capacity_;  // cells a slot holds
    std::size_t slot_count_;
    std::unique_ptr<slot[]> slots_;
    std::atomic<std::uint32_t> next_unclaimed_{0};
    std::atomic<bool> stopping_{false};
    std::uint32_t next_to_hand_out_ = 0;
    slot spare_;                         // where the reader reads a stripe itself
    bool handed_out_from_slot_ = false;  // the last stripe handed out: its slot's, not the spare's
    // The slot of a stripe the reader read itself, to pass on (pass_on()).
    struct pending_slot {
        std::uint32_t stripe;
        bool claimed;  // by a worker, which was late
    };
    std::vector<pending_slot> pending_;
    std::vector<std::thread> workers_;
    // What the stripes cost the reader: all its time in next(), and the
    // time and count of the stripes it read itself.
    std::chrono::steady_clock::duration getting_{};
    std::chrono::steady_clock::duration reading_itself_{};
    std::uint32_t read_itself_ = 0;
    bool gave_up_ = false;
};

}  // namespace gridsim
