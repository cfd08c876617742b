// The first grid's cells in reading order, kept in the narrowest form their
// values allow and widened in place when a value the form cannot hold comes:
// one bit a cell while every value is 0 or 1, one byte while every value
// fits a byte read as signed or every value fits one read as unsigned, four
// bytes after. A 0/1 grid costs a 32nd of the memory of int32 cells, an
// 8-bit image a quarter, and comparing reads as much less.
//
// One thread appends cells at the end (append, append_bits). For reading on
// several threads, it opens a room of cells past the end (open_room), which
// other threads then store into at known indices (store, store_bits), and
// closes it once they are done (close_room). Inside a room:
//   - stores of cells that do not overlap may run at once, and each is
//     exact in every form, the word of bits that two ranges share included;
//   - a store whose values the form cannot hold widens every cell first,
//     while no other store is in flight (stores hold a shared lock, the
//     widening the exclusive one); the form only widens, so this happens at
//     most three times a room, bits to bytes to int32s the longest way;
//   - nothing allocates: the room is reserved for int32 cells when opened.
// Memory grows with the cells appended or opened, never with the declared
// size.
#pragma once

#include "storage/bit_cells.hpp"
#include "storage/cell_buffer.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <span>

namespace gridsim {

// The forms a run of cells can be kept in, narrowest first. Each holds every
// run that the forms before it hold, but for the two byte forms, neither of
// which holds the other: int32s hold both.
enum class cell_form : std::uint8_t {
    bits,            // every cell 0 or 1
    low_bytes,       // every cell 0..127: a byte read as signed or unsigned alike
    signed_bytes,    // every cell -128..127, and one below 0
    unsigned_bytes,  // every cell 0..255, and one above 127
    int32s,
};

// The narrowest form that holds every one of `values`.
cell_form form_of(std::span<const std::int32_t> values) noexcept;

// The narrowest form that holds everything that `a` or `b` holds.
constexpr cell_form joined(cell_form a, cell_form b) noexcept {
    if (a > b) return joined(b, a);
    if (a == cell_form::signed_bytes && b == cell_form::unsigned_bytes) return cell_form::int32s;
    return b;
}

class first_grid_store {
public:
    // `total`: the cells a grid has, which no capacity goes past.
    explicit first_grid_store(std::uint64_t total) noexcept : total_(total) {}

    [[nodiscard]] cell_form form() const noexcept { return form_; }
    [[nodiscard]] std::uint64_t size() const noexcept;
    // What a cell takes in the form the cells are kept in: 1, 8 or 32.
    [[nodiscard]] unsigned bits_a_cell() const noexcept;
    // Cell k, k < size().
    [[nodiscard]] std::int32_t cell(std::uint64_t k) const noexcept;

    // Adds `values` at the end, widening the cells first where the form
    // does not hold them. Not in a room. Throws bad_alloc, leaving the
    // cells as they were.
    void append(std::span<const std::int32_t> values);
    // Adds `count` 0/1 cells held as bits (bit_cells::append_words). Only
    // while the form is bits, not in a room. Throws bad_alloc.
    void append_bits(std::span<const std::uint64_t> words, std::size_t count);

    // Adds `count` cells past the end for other threads to store, with
    // memory for all of them as int32s, so that no store allocates. Until
    // stored, they are 0 while the form is bits, unspecified otherwise.
    // Throws bad_alloc, leaving the cells as they were.
    void open_room(std::size_t count);
    // Stores `values` at cells [first, first + values.size()) of the room,
    // widening every cell first where the form does not hold them. Each
    // cell of the room is stored at most once.
    void store(std::uint64_t first, std::span<const std::int32_t> values) noexcept;
    // The same for `count` 0/1 cells held as bits (bit_cells::set_cells_at).
    void store_bits(std::uint64_t first, std::span<const std::uint64_t> words, std::size_t count) noexcept;
    // Faults in the memory of cells [first, first + count) of the room, so
    // that stores into them later do not (cell_memory::populate).
    void fault_in(std::uint64_t first, std::uint64_t count) noexcept;
    // Keeps the room's faulting in ahead of the stores, from any thread:
    // while its next unit (2 MiB of the form the room opened in) starts no
    // more than two units past `index`, where the stores have got to, the
    // caller takes it and faults it in; each unit is taken by one thread,
    // while the stores go to units faulted in before. Eight threads storing
    // into fresh pages of one unit waited on its page-table lock.
    void fault_in_ahead_of(std::uint64_t index) noexcept;
    // Ends the room, once no store is in flight: keeps the first `count`
    // cells (at most size()).
    void close_room(std::uint64_t count) noexcept;

    // Calls f with the cells in the form they are kept: a bit_cells, or a
    // span of int8 (bytes that are all 0..127 too), uint8 or int32.
    template <class F>
    auto visit(F&& f) const {
        switch (form_) {
        case cell_form::bits: return f(static_cast<const bit_cells&>(bits_));
        case cell_form::low_bytes:
        case cell_form::signed_bytes: return f(signed_bytes());
        case cell_form::unsigned_bytes: return f(bytes_.cells());
        case cell_form::int32s: break;
        }
        return f(int32s_.cells());
    }

private:
    // Calls f with the buffer that holds the cells in their form: bits_,
    // bytes_ (both byte forms) or int32s_. With visit(), which gives the
    // cells as the comparison reads them, the one place that dispatches on
    // the form.
    template <class F>
    auto with_buffer(F&& f) {
        switch (form_) {
        case cell_form::bits: return f(bits_);
        case cell_form::int32s: return f(int32s_);
        default: return f(bytes_);
        }
    }
    [[nodiscard]] std::span<const std::int8_t> signed_bytes() const noexcept {
        return {reinterpret_cast<const std::int8_t*>(bytes_.cells().data()), bytes_.size()};
    }
    // Widens every cell to `to`, a form that holds the present one, with
    // capacity for `limit` cells where it moves to another buffer.
    void widen_to(cell_form to, std::uint64_t limit);
    void write_at(std::uint64_t first, std::span<const std::int32_t> values) noexcept;
    // The first byte of the block that holds the cells in their form.
    unsigned char* writable_bytes() noexcept;

    std::uint64_t total_;
    cell_form form_ = cell_form::bits;
    bit_cells bits_;
    cell_buffer<std::uint8_t> bytes_;  // both byte forms: a cell's byte as the form reads it
    cell_buffer<std::int32_t> int32s_;
    std::uint64_t room_end_ = 0;  // size() just after open_room(), while a room is open
    // The room's cells [.., faulted_to_) are faulted in or taken to be, in
    // units of fault_unit_ cells.
    std::atomic<std::uint64_t> faulted_to_{0};
    std::uint64_t fault_unit_ = 1;
    bool in_room_ = false;
    std::shared_mutex widening_;  // held shared by a store, exclusively by its widening
};

}  // namespace gridsim
