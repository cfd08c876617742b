// Standard input as a regular file whose cells may be read in stripes on
// several cores, and what tests put between that reading and the system.
// Whether a file is striped depends on its size and the cores this process
// may run on, never on the clock or on the cells' values.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gridsim {

// What the striped path allocates: objects from operator new, and blocks
// of cell_memory (mappings or realloc).
enum class allocation : std::uint8_t { object, block };

// What tests put between the striped reading and the system: they change
// the file between two reads, make an allocation or a thread start fail at
// a chosen point, or hold a stripe until another reader has come to wait
// for it. The program passes none. Called from every thread that reads, so
// an implementation must be thread-safe.
class striping_seam {
public:
    virtual ~striping_seam() = default;
    // Before each read of the file on the striped path, with its offset.
    virtual void before_read(std::uint64_t offset) noexcept { static_cast<void>(offset); }
    // Whether the allocation about to be made fails as if memory ran out:
    // an object from operator new, or a block of cell_memory.
    virtual bool refuse_allocation(allocation what) noexcept {
        static_cast<void>(what);
        return false;
    }
    // How many of the `asked` threads beside the caller's start: those
    // after them fail to start.
    virtual std::size_t threads_that_start(std::size_t asked) noexcept { return asked; }
    // Whether the thread that called compare_grids reads stripes too;
    // without, the workers read every stripe, so that a test knows that
    // other threads put cells in place.
    virtual bool caller_reads_stripes() noexcept { return true; }
    // Before a reader stores the first grid's cells [first, first + count)
    // of its stripe, once their place is known: a test holds the stripe
    // with the first grid's last cell here until a reader of the second
    // grid has come to wait for it (below), or every other reader has
    // stopped, in which case none waited.
    virtual void before_storing(std::uint64_t first, std::uint64_t count) noexcept {
        static_cast<void>(first);
        static_cast<void>(count);
    }
    // A reader is about to block until every cell below `index` is stored.
    virtual void waits_for_stores_below(std::uint64_t index) noexcept { static_cast<void>(index); }
    // A reader has no stripe left to read and stops.
    virtual void reader_stopped() noexcept {}
};

// The one place where an allocation of the striped path is refused: every
// allocation it makes comes right after its own point, which throws
// bad_alloc where `seam` refuses it. A test that replaces operator new
// checks that each object allocated there follows a point of its own, so
// that an allocation added without one does not go untested.
void allocation_point(striping_seam* seam, allocation what = allocation::object);

// A point for the member constructed after it, where no statement can
// stand: declared just before a member that allocates.
struct allocation_ahead {
    explicit allocation_ahead(striping_seam* seam, allocation what = allocation::object) {
        allocation_point(seam, what);
    }
};

struct striped_file {
    // 512 KiB: a stripe's int32 cells (about 190 KB of them at 11 bytes a
    // cell) stay in a core's L2 between their scan and their store, and a
    // stripe's hand-over costs a few locks of one mutex (docs/design.md).
    static constexpr std::size_t default_stripe_size = std::size_t{512} * 1024;
    // Threads that read stripes, the caller's included (docs/design.md).
    static constexpr unsigned most_readers = 8;

    int fd;
    std::uint64_t offset;  // the descriptor's offset before anything was read
    std::uint64_t size;    // the file's size then
    std::size_t stripe_size = default_stripe_size;
    unsigned readers = most_readers;
    // The stripes start only after this many cells of the first grid, read
    // by one scanner: by then the store holds the grid's first form, which
    // the stripes start from (bits or not).
    std::uint64_t cells_before_striping = 4096;
    // Below this many stripes (8 MiB) the threads' start costs more than
    // they save (docs/design.md).
    std::uint32_t fewest_stripes = 16;
    striping_seam* seam = nullptr;

    // The stripes after `from`: stripe k is nominally [from + k s, from +
    // (k + 1) s) for the stripe size s, but none goes past the end of the
    // file as planned less the tail, the lesser of 64 KiB and s, which one
    // scanner reads after the stripes: no stripe is meant to meet the end
    // of the file, and the tail costs one scanner's block.
    [[nodiscard]] std::uint64_t striped_end(std::uint64_t from) const noexcept {
        const std::uint64_t tail = std::min<std::uint64_t>(stripe_size, std::uint64_t{64} * 1024);
        return size > from + tail ? size - tail : from;
    }
    [[nodiscard]] std::uint64_t stripe_count(std::uint64_t from) const noexcept {
        return (striped_end(from) - from + stripe_size - 1) / stripe_size;
    }
    // Whether the bytes from `from` on are worth reading in stripes.
    [[nodiscard]] bool worth_striping(std::uint64_t from) const noexcept {
        return readers >= 2 && stripe_count(from) >= fewest_stripes;
    }
};

// `fd` as a striped_file when it is a regular file and this process may
// run on more than one core (as its affinity mask allows, on Linux and
// Windows), with a reader for each core, at most most_readers; nullopt
// otherwise.
std::optional<striped_file> striped_file_of(int fd) noexcept;

}  // namespace gridsim
