// Where the first grid's cells live. Small blocks come from malloc; blocks
// of at least 2 MiB are mapped in whole 2 MiB units on Linux, so that
// growing moves pages, never bytes (mremap), and no second copy is alive at
// once. Elsewhere every block comes from realloc.
#pragma once

#include <cstddef>

namespace gridsim::cell_memory {

// Resizes the block of `old_bytes` at `data` (nullptr and 0 for none) to at
// least `bytes`, keeping its first `kept` bytes (at most old_bytes; the
// rest may be lost), and sets `bytes` to the size it really has. A block
// of at least `bytes` already is returned as it is, without allocating.
// Returns nullptr, leaving the block as it was, when memory runs out.
void* resize(void* data, std::size_t old_bytes, std::size_t kept, std::size_t& bytes) noexcept;

// Faults in the pages of [data, data + bytes), a part of a block from
// resize(), where the system can in one call (Linux's
// MADV_POPULATE_WRITE); nothing elsewhere, or where it fails. Threads that
// fault in pages of different 2 MiB units at once do not wait on one
// another's page-table lock, as threads storing into the same unit do.
void populate(void* data, std::size_t bytes) noexcept;

// Sets [data, data + bytes), a part of a block from resize(), to 0. Where
// the system can, the whole pages inside it are handed back instead of
// written (Linux's MADV_DONTNEED, after which a page reads as 0 and is
// faulted in again only when used), so that zeroing memory nobody has
// touched yet costs next to nothing.
void zero(void* data, std::size_t bytes) noexcept;
// The same as if the system's pages were `page` bytes, a power of two and a
// multiple of the system's page size: what tests of larger pages call.
void zero(void* data, std::size_t bytes, std::size_t page) noexcept;

// Gives back a block from resize() of `bytes`, its real size: a mapping is
// unmapped, unless mappings are left to the process's exit (below).
void release(void* data, std::size_t bytes) noexcept;

// Whether release() leaves mappings mapped from now on, for the process's
// exit to take back: a program that ends once its grids are compared says
// so. On Linux, exit takes back pages that several threads faulted in far
// sooner than munmap(2) gives them back before it (docs/design.md). Blocks
// from malloc are freed either way. Off until set; set it before any other
// thread that allocates cells starts.
void leave_mappings_to_exit(bool leave) noexcept;
// Whether it was set: other mappings the program makes for one run (the
// reading threads' stacks) are left to the exit too.
[[nodiscard]] bool mappings_left_to_exit() noexcept;

}  // namespace gridsim::cell_memory
