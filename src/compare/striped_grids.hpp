// The cells of both grids from a regular file, read in stripes on several
// threads, each of which puts its own stripe's cells in place: no thread
// takes every cell in order. POSIX only.
//
// Cells are numbered over both grids in reading order: 0 to total - 1 are
// the first grid's, total to 2 total - 1 the second's. Stripe k is
// nominally [from + k s, from + (k + 1) s) for the stripe size s, cut as
// stripe_source has it (stripe 0 starts at `from` itself). The stripes stop
// at striped_file::striped_end(), short of the end of the file as it was
// planned: that tail, and whatever the file has grown by, is left to the
// caller's one scanner, so no stripe is meant to meet the end of the file.
//
// A reader takes the next stripe nobody has taken, scans all its numbers
// into its own cells, and publishes their count. The index of a stripe's
// first cell is the sum of the counts before it: a chain of additions, made
// as the counts arrive, that stops at the first stripe that is not clean.
// Once a reader knows its stripe's first index it stores the first grid's
// cells in place, and compares the second grid's with the first grid's
// once every stripe that holds first-grid cells has stored them.
//
// A stripe is clean when every number in it read ok up to its end cut. Any
// other stripe (a failed read of any kind, the end of the file met before
// the end cut, more cells than a reader's buffer holds) is not: the chain
// stops before it, and no stripe after it is used, whenever it was read.
// The caller reads on from the end of the last stripe used with one
// scanner, the way it would have read the whole file. So every cell put in
// place was read whole from bytes that were in the file, none is skipped,
// and no reading goes on past an end of the file that a stripe met.
//
// Nothing depends on the clock: which stripes there are, where they are cut
// and which are used depend only on the file. Waits block on a condition
// variable. Memory: two stripes' cells a reader (as int32s, at most s / 2
// + 2 each), a scanner a reader, a small stack a worker thread.
#pragma once

#include "parallel/striped_file.hpp"
#include "scan/scan_kernel.hpp"
#include "storage/first_grid_store.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace gridsim {

struct stripe_task {
    const striped_file& file;
    std::uint64_t from;        // the file offset where a scanner stood, after a cell of the first grid
    std::uint64_t cells_read;  // cells read before `from`, fewer than total
    std::uint64_t total;       // cells a grid
    // The first grid's cells: [0, cells_read) read, then a room open up to
    // room_end, at least the lesser of the grid's rest and
    // most_cells_in_stripes(). The stripes store only into the room, and
    // compare with every cell once the grid is complete.
    first_grid_store& a;
    std::uint64_t room_end;
    std::size_t block_size;  // of each reader's scanner
    scan_kernel kernel;      // of each reader's scanner
};

struct stripes_read {
    // Cells of both grids read, those before the stripes included: 2 total
    // when the stripes completed both grids.
    std::uint64_t cells_read = 0;
    std::uint64_t equal = 0;  // second-grid cells read equal to the first grid's
    // The file offset where one scanner reads on, or, with both grids
    // complete, just past the last cell of the second.
    std::uint64_t resume = 0;
    std::uint64_t cells_from_workers = 0;  // cells put in place by threads other than the caller
};

// At most this many cells are in the stripes after `from`.
std::uint64_t most_cells_in_stripes(const striped_file& file, std::uint64_t from) noexcept;

// Reads the stripes after task.from on up to task.file.readers threads, the
// caller's included, and returns once every thread has stopped. Throws
// bad_alloc before any stripe is read; a thread that does not start is one
// reader fewer.
stripes_read read_stripes(const stripe_task& task);

}  // namespace gridsim
