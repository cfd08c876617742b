// Reads the two sizes and the two grids from a scanner and counts the cells
// at which the grids agree.
//
// Input: n (rows), m (columns), then n x m cells of the first grid row by
// row, then n x m cells of the second. Reading stops at the first read that
// fails, as a stream's does: the cell that read was for holds what the
// scanner stored (0, or the clamped limit), every later cell of both grids
// holds 0, and all cells of the declared size still take part. Nothing after
// the last cell is read.
//
// Sizes must read cleanly and be at least 1, or the grids are refused before
// any cell is read. Above that there is no limit: memory grows with the
// cells of the first grid actually read (the second is compared as it
// arrives), and cells that input never filled are counted, not visited.
#pragma once

#include "parallel/striped_file.hpp"
#include "scan/int_scanner.hpp"

#include <cstddef>
#include <cstdint>

namespace gridsim {

// Cells are scanned a batch at a time into a small int32 buffer that stays
// in L1: the scanning loop then stores only int32s (which cannot alias the
// scanner's position, so it stays in a register), and storing or comparing
// a batch is a separate loop the compiler vectorises. While the first grid
// holds bits, as many 0/1 cells go straight to a batch of bits instead.
// Tests use batches of a few cells, so that batch ends fall on block ends,
// failures and widenings.
inline constexpr std::size_t default_batch_size = 4096;

enum class grid_size { rows, columns };

enum class size_fault : std::uint8_t {
    missing,       // input ended before it
    not_a_number,  // no digits where it should start
    out_of_range,  // does not fit int32
    below_one,
};

struct size_refusal {
    grid_size size;
    size_fault fault;
    std::int32_t value;  // what was read; meaningful for below_one
};

enum class outcome_kind : std::uint8_t { compared, refused, read_failed };

struct comparison_outcome {
    outcome_kind kind;
    std::int64_t cnt = 0;    // equal cells, when compared
    std::int64_t cells = 0;  // n x m, when compared
    size_refusal refusal{};  // when refused
    int error = 0;           // errno, when read_failed
    // When compared: the bytes consumed from where `in` started, as a
    // stream's reads would have (just past the last cell of the second
    // grid, or the byte where a read failed), whichever way they were read.
    // When refused: the bytes both sizes took, or up to where one failed to
    // read (the columns are read after rows below 1 too).
    std::uint64_t consumed = 0;
    // Cells put in place by threads other than the caller's (tests count
    // them to know that the parallel path ran).
    std::uint64_t cells_from_workers = 0;
    // What a cell of the first grid took in the form it was kept in at the
    // end (1, 8 or 32 bits), when compared: tests check that every way of
    // reading keeps each grid as narrow as its values allow.
    unsigned first_grid_bits_a_cell = 0;
};

// Requires batch_size >= 1. When `file` is given, it is the file that `in`
// reads, from its offset then, and may be read on several threads
// (striped_file.hpp): every answer and offset is one that `in` alone gives
// for some state the file passed through. Throws bad_alloc when memory runs
// out and reading cannot fall back to one thread.
comparison_outcome compare_grids(int_scanner& in, std::size_t batch_size = default_batch_size,
                                 const striped_file* file = nullptr);

}  // namespace gridsim
