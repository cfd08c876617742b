// Standard input as a regular file whose cells may be read in stripes on
// more than one core (stripe_reader), and when that is worth it. Whether a
// file is striped depends on its size, the cores this process may run on
// and the first grid's first cells, never on the clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace gridsim {

// What tests put between the striped reading and the system: they change
// the file between two reads, or make an allocation or a thread start fail
// at a chosen point. The program passes none. Called from every thread that
// reads, so an implementation must be thread-safe.
class striping_seam {
public:
    virtual ~striping_seam() = default;
    // Before each read of the file on the striped path, with its offset.
    virtual void before_read(std::uint64_t offset) noexcept { static_cast<void>(offset); }
    // Whether the allocation about to be made fails as if memory ran out.
    virtual bool refuse_allocation() noexcept { return false; }
    // Whether the thread about to be started fails to start.
    virtual bool refuse_thread() noexcept { return false; }
    // Whether the thread that hands stripes out may read stripes itself;
    // without, the workers read every stripe, so that a test knows which
    // thread read what.
    virtual bool reader_may_read_stripes() noexcept { return true; }
};

// Throws bad_alloc where `seam` refuses the allocation that follows.
void allocation_point(striping_seam* seam);

struct striped_file {
    // 512 KiB: fewer stripes, fewer hand-overs between threads, each of
    // which may cost a wake-up (docs/design.md).
    static constexpr std::size_t default_stripe_size = std::size_t{512} * 1024;
    // Workers beside the reader, which reads stripes too when its next one
    // is not ready. More than four bought little, and each costs slots of
    // memory (docs/design.md).
    static constexpr unsigned most_workers = 4;

    int fd;
    std::uint64_t offset;  // the descriptor's offset before anything was read
    std::uint64_t size;    // the file's size then
    std::size_t stripe_size = default_stripe_size;
    unsigned workers = most_workers;
    // The stripes start only after this many cells of the first grid, and
    // only if they are not all 0 and 1: such a grid's time is mostly its
    // bytes' reading, which the workers' reads share the memory for, and
    // one thread reads it faster here than five (docs/design.md).
    std::uint64_t cells_before_striping = 4096;
    // Below this many stripes (8 MiB, a file of 9 MiB with the tail) the
    // threads' start costs more than they save (docs/design.md).
    std::uint32_t fewest_stripes = 16;
    striping_seam* seam = nullptr;

    // Whether the cells from `from` on are worth reading in stripes: the
    // stripes cover all but the last one to two stripes' worth, which one
    // scanner reads after them (stripe_reader), so at least fewest_stripes
    // plus two.
    [[nodiscard]] bool worth_striping(std::uint64_t from) const noexcept {
        return size > from && (size - from) / stripe_size >= std::uint64_t{fewest_stripes} + 2;
    }
};

// `fd` as a striped_file when it is a regular file and this process may
// run on more than one core (on Linux, as its affinity mask allows), with a
// worker for each core but the reader's, at most most_workers; nullopt
// otherwise, and always on Windows.
std::optional<striped_file> striped_file_of(int fd) noexcept;

}  // namespace gridsim
