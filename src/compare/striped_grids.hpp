// The cells of both grids from a regular file, read in stripes on several
// threads, each of which puts its own stripe's cells in place: no thread
// takes every cell in order.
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

#include "parallel/stripe_source.hpp"
#include "parallel/striped_file.hpp"
#include "scan/int_scanner.hpp"
#include "storage/first_grid_store.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace gridsim {

// One scanner over the rest of the file after the stripes, reading with
// reads at an offset from where they stopped: the one reading that meets the end of
// the file, and remembers it.
struct rest_of_file {
    rest_of_file(const striped_file& file, const int_scanner& like);
    stripe_source source;
    allocation_ahead scanner_block;  // the scanner's block
    int_scanner scanner;
};

// What reading in stripes leaves to the caller.
struct striped_reading {
    std::uint64_t equal = 0;               // second-grid cells read equal to the first grid's
    std::uint64_t second_cells_read = 0;   // cells of the second grid read
    std::uint64_t cells_from_workers = 0;  // cells put in place by threads other than the caller
    // The bytes from the file's offset before anything was read to where
    // `rest` reads on, or, with both grids complete, to just past the
    // second grid's last cell.
    std::uint64_t consumed = 0;
    // Where one scanner reads on from `consumed`; null when the stripes
    // completed both grids.
    std::unique_ptr<rest_of_file> rest;
};

// Reads on in stripes from where `in` stands, after the first a.size()
// cells of the first grid of `total` cells, on up to file.readers threads
// (the caller's included), when the file is worth it from there. nullopt,
// `a` as it was and nothing read, when it is not or when memory runs out
// before any stripe is read; a thread that does not start is one reader
// fewer.
std::optional<striped_reading> read_in_stripes(const striped_file& file, const int_scanner& in, std::uint64_t total,
                                               first_grid_store& a) noexcept;

}  // namespace gridsim
