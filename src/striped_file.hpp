// Standard input as a regular file whose cells may be read in stripes on
// more than one core (stripe_reader), and when that is worth it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace gridsim {

struct striped_file {
    // 128 KiB: see the README's measured choices.
    static constexpr std::size_t default_stripe_size = std::size_t{128} * 1024;
    // Workers beside the reader, which reads stripes too when it gets ahead
    // of them. More than four bought little, and each costs two slots of
    // memory (README, measured choices).
    static constexpr unsigned most_workers = 4;

    int fd;
    std::uint64_t offset;  // the descriptor's offset before anything was read
    std::uint64_t size;    // the file's size then
    std::size_t stripe_size = default_stripe_size;
    unsigned workers = most_workers;
    // How long the reader waits for a stripe before it reads the stripe
    // itself: a few times what a stripe takes, well under the milliseconds
    // for which this VM's host now and then takes a core from a worker,
    // which would hold up every stripe after (README, measured choices).
    std::chrono::microseconds straggler_deadline{150};
    // The reader stops taking stripes once getting them has cost it more
    // than reading them all itself would have (its own stripes' mean time
    // from the eighth on): where the host is slow to run the workers, as
    // this VM's often is, they only take cores from the reader (README,
    // measured choices). Tests set how many stripes it takes at most
    // instead, so that where it stops does not depend on timing.
    std::optional<std::uint32_t> stripes_to_take = std::nullopt;
    // The stripes start only after this many cells of the first grid, and
    // only if they are not all 0 and 1: such a grid's time is mostly its
    // bytes' reading, which the workers' reads share the memory for, and
    // one thread reads it faster here than five (README, measured choices).
    std::uint64_t cells_before_striping = 4096;

    // Below this many stripes (8 MiB) the threads' start, 1 to 5 ms here,
    // costs more than they save: a 2.2 MB file took 7.8 ms in stripes
    // against 3.5 on one thread (README, measured choices).
    std::uint32_t fewest_stripes = 64;

    // Whether the cells from `from` on are worth reading in stripes.
    [[nodiscard]] bool worth_striping(std::uint64_t from) const noexcept {
        return size > from && size - from >= std::uint64_t{fewest_stripes} * stripe_size;
    }
};

// `fd` as a striped_file when it is a regular file and this process may
// run on more than one core (on Linux, as its affinity mask allows), with a
// worker for each core but the reader's, at most most_workers; nullopt
// otherwise, and always on Windows.
std::optional<striped_file> striped_file_of(int fd) noexcept;

}  // namespace gridsim
