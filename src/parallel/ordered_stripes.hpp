// The order of a file's stripes, read at once by several readers: which
// stripe each reader takes, where the cells of each begin, which are used,
// and which have been put in place. It knows stripe numbers, their counts,
// whether each read cleanly and where each ended in the file; nothing of
// what the cells are or where they go.
//
// Cells are numbered in reading order from `first_index`, the index of
// stripe 0's first cell. A reader takes the next stripe nobody has taken,
// reads it, and publishes its count of cells. The index of a stripe's first
// cell is the sum of the counts before it: a chain of additions, made as
// the counts arrive, that stops before the first stripe that is not clean,
// and after the first whose cells reach `end_index`. No stripe after the
// chain's end is used, whenever it was read. A used stripe is then put in
// place by its reader, which marks it stored; a reader may wait until every
// used cell below an index is stored.
//
// At most `ring` stripes are taken past the oldest used one not yet
// stored: the state of each lives in a ring of that many places.
//
// Nothing depends on the clock: which stripes are used and where their
// cells begin depend only on the counts, cleanness and ends published.
// Waits block on a condition variable, never spin.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace gridsim {

class ordered_stripes {
public:
    struct plan {
        std::uint32_t stripes;      // stripes [0, stripes) may be used
        std::size_t ring;           // at least 1
        std::uint64_t first_index;  // of stripe 0's first cell
        std::uint64_t end_index;    // a stripe whose cells reach it is the last used
        std::uint64_t from;         // the file offset where stripe 0 starts
    };

    // Throws bad_alloc (the ring).
    explicit ordered_stripes(const plan& planned);

    // The next stripe nobody has taken, once its place in the ring is free;
    // nullopt once no stripe that may be used is left, or, unless `wait`,
    // while its place is not free.
    std::optional<std::uint32_t> take(bool wait) noexcept;
    // A taken stripe's count of cells, whether every one of them read
    // cleanly, and the file offset just past the last byte it delivered.
    void publish(std::uint32_t stripe, std::uint64_t count, bool clean, std::uint64_t end) noexcept;
    // The index of a published stripe's first cell, once the chain has
    // reached it; nullopt when it is not used (it is not clean, or comes
    // after one that is not, or after the chain's end).
    std::optional<std::uint64_t> first_index(std::uint32_t stripe) noexcept;
    // A used stripe's cells are in place: its ring place is free once the
    // stripes before it are stored too.
    void mark_stored(std::uint32_t stripe) noexcept;
    // Blocks until every used stripe with a cell below `index` is stored,
    // calling about_to_block() first where it will block (so that a test
    // can hold a stripe until a reader has certainly come to wait for it).
    // Only from a reader whose own stripe is used and holds cells at or
    // past `index`, so that the chain has passed it.
    template <class F>
    void wait_until_stored_below(std::uint64_t index, F&& about_to_block) noexcept {
        std::unique_lock lock(mutex_);
        if (stored_to() >= index) return;
        about_to_block();
        wait_until(lock, [&] { return stored_to() >= index; });
    }
    void wait_until_stored_below(std::uint64_t index) noexcept {
        wait_until_stored_below(index, [] {});
    }
    // Takes back the last stripe used, before it is stored, as if it had
    // not been clean: reading goes on from where the stripes before it
    // ended. It is marked stored.
    void leave_unused(std::uint32_t stripe) noexcept;

    // Where the chain has got: every used stripe's cells lie below this
    // index. A hint for pacing work ahead, read without the lock.
    [[nodiscard]] std::uint64_t chained_to() const noexcept { return chained_to_.load(std::memory_order_relaxed); }

    // Once every reader has stopped: the index after the last used cell,
    // and the file offset just past the used stripes' bytes, where one
    // reader goes on (`from` when none was used).
    struct result {
        std::uint64_t next_index;
        std::uint64_t resume;
    };
    [[nodiscard]] result outcome() const noexcept;

private:
    struct stripe_state {
        std::uint32_t stripe = 0;  // which stripe of those at this place in the ring
        bool counted = false;
        bool clean = false;
        bool stored = false;
        std::uint64_t count = 0;
        std::uint64_t first = 0;          // index of its first cell, once chained
        std::uint64_t end = 0;            // file offset after its last byte
        std::uint64_t resume_before = 0;  // where reading went on after the stripes before it
    };

    stripe_state& state_of(std::uint32_t stripe) noexcept { return ring_[stripe % ring_.size()]; }
    // Wakes the waiting threads, if any, after the mutex is let go so that
    // they need not wait for it.
    void wake(std::unique_lock<std::mutex>& lock) noexcept;
    template <class Ready>
    void wait_until(std::unique_lock<std::mutex>& lock, Ready ready) noexcept {
        while (!ready()) {
            ++waiting_;
            changed_.wait(lock);
            --waiting_;
        }
    }
    // Moves the chain over the counted stripes after it; true if it moved
    // or ended.
    bool chain_on() noexcept;
    void mark_stored(std::unique_lock<std::mutex>& lock, std::uint32_t stripe) noexcept;
    // The index of the first used cell not yet stored.
    [[nodiscard]] std::uint64_t stored_to() noexcept;

    const std::uint64_t end_index_;

    // All below under mutex_.
    std::mutex mutex_;
    std::condition_variable changed_;
    unsigned waiting_ = 0;
    std::vector<stripe_state> ring_;  // stripe k's at k mod its size
    std::uint32_t next_untaken_ = 0;
    std::uint32_t chained_ = 0;  // stripes [0, chained_) are used and know their first index
    std::uint32_t end_;          // stripes [end_, ...) are not used
    std::uint32_t stored_ = 0;   // stripes [0, stored_) are stored
    std::uint64_t next_start_;   // the first index of stripe chained_
    std::uint64_t resume_;       // the file offset after the chained stripes
    std::atomic<std::uint64_t> chained_to_;
};

}  // namespace gridsim
