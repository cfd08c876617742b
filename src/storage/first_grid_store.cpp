#include "storage/first_grid_store.hpp"

#include "storage/cell_memory.hpp"
#include "storage/packed_bits.hpp"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <type_traits>
#include <utility>

namespace gridsim {

cell_form form_of(std::span<const std::int32_t> values) noexcept {
    // Two or-reductions with no early exit, which the compiler vectorises
    // (SSE2 has no 32-bit min or max). For values that are all 0..255, one
    // is above 127 exactly when bit 7 is set in one; v fits int8 exactly
    // when v + 128 fits 0..255 as unsigned.
    std::uint32_t any = 0;
    std::uint32_t shifted = 0;
    for (const std::int32_t v : values) {
        any |= static_cast<std::uint32_t>(v);
        shifted |= static_cast<std::uint32_t>(v) + 128U;
    }
    if (any <= 1) return cell_form::bits;
    if (any <= 127) return cell_form::low_bytes;
    if (any <= 255) return cell_form::unsigned_bytes;
    if (shifted <= 255) return cell_form::signed_bytes;
    return cell_form::int32s;
}

std::uint64_t first_grid_store::size() const noexcept {
    return visit([](const auto& cells) -> std::uint64_t { return cells.size(); });
}

unsigned first_grid_store::bits_a_cell() const noexcept {
    // Bits, the three byte forms, int32s.
    constexpr unsigned bits_of[] = {1, 8, 8, 8, 32};
    return bits_of[static_cast<std::size_t>(form_)];
}

std::int32_t first_grid_store::cell(std::uint64_t k) const noexcept {
    return visit([k](const auto& cells) -> std::int32_t {
        if constexpr (std::is_same_v<std::decay_t<decltype(cells)>, bit_cells>)
            return cells.cell(static_cast<std::size_t>(k)) ? 1 : 0;
        else
            return cells[static_cast<std::size_t>(k)];
    });
}

void first_grid_store::widen_to(cell_form to, std::uint64_t limit) {
    assert(joined(form_, to) == to);
    if (to == form_) return;
    if (form_ == cell_form::bits) {
        if (to == cell_form::int32s)
            int32s_ = std::move(bits_).widened<std::int32_t>(limit);
        else
            bytes_ = std::move(bits_).widened<std::uint8_t>(limit);
    } else if (to == cell_form::int32s) {
        // From bytes: each read as the form had it. The capacity in cells
        // carries over, so that growing goes on doubling as before.
        const std::uint64_t capacity = in_room_ ? room_end_ : bytes_.capacity();
        int32s_ = form_ == cell_form::unsigned_bytes
                      ? cell_buffer<std::int32_t>::widened_from<std::uint8_t>(std::move(bytes_), capacity)
                      : cell_buffer<std::int32_t>::widened_from<std::int8_t>(std::move(bytes_), capacity);
    }
    // From 0..127 to one of the byte forms the bytes stay as they are.
    form_ = to;
}

void first_grid_store::append(std::span<const std::int32_t> values) {
    assert(!in_room_);
    if (form_ == cell_form::bits && bits_.append(values, total_)) return;
    if (form_ != cell_form::int32s) widen_to(joined(form_, form_of(values)), total_);
    if (form_ == cell_form::int32s) {
        std::copy(values.begin(), values.end(), int32s_.grow(values.size(), total_).begin());
    } else {
        const std::span<std::uint8_t> room = bytes_.grow(values.size(), total_);
        std::transform(values.begin(), values.end(), room.begin(),
                       [](std::int32_t v) { return static_cast<std::uint8_t>(v); });
    }
}

void first_grid_store::append_bits(std::span<const std::uint64_t> words, std::size_t count) {
    assert(form_ == cell_form::bits && !in_room_);
    bits_.append_words(words, count, total_);
}

void first_grid_store::open_room(std::size_t count) {
    assert(!in_room_);
    const std::uint64_t end = size() + count;
    // Every widening inside the room happens in this block: a bit or byte
    // block of end int32s' bytes holds the room in every form.
    with_buffer([&]<class Buffer>(Buffer& buffer) {
        if constexpr (std::is_same_v<Buffer, bit_cells>) {
            buffer.reserve_bytes(end * sizeof(std::int32_t));
            buffer.add_zeros(count, end);
        } else {
            buffer.reserve(end * sizeof(std::int32_t) / sizeof(typename Buffer::value_type));
            buffer.grow(count, end);
        }
    });
    room_end_ = end;
    in_room_ = true;
    fault_unit_ = (std::uint64_t{16} << 20) / bits_a_cell();
    faulted_to_.store(end - count, std::memory_order_relaxed);
    // MinGW's pthreads, under std::shared_mutex there, set a statically
    // initialised rwlock up on its first use, and two threads that first
    // use one at once may both hold it (msys2/MINGW-packages#25193; under
    // wine the store's threads test lost cells). Taken once here, before
    // any store, the first use is this thread's alone; elsewhere it costs
    // one lock a room.
    { const std::unique_lock first_use(widening_); }
}

void first_grid_store::write_at(std::uint64_t first, std::span<const std::int32_t> values) noexcept {
    const auto at = static_cast<std::size_t>(first);
    with_buffer([&]<class Buffer>(Buffer& buffer) {
        if constexpr (std::is_same_v<Buffer, bit_cells>) {
            // A word of bits at a time; every value is 0 or 1.
            for (const word_run run : word_runs(values.size())) {
                std::uint64_t bits = 0;
                static_cast<void>(packed_bits(values.subspan(run.first, run.size), bits));
                buffer.set_cells_at(at + run.first, {&bits, 1}, run.size);
            }
        } else if constexpr (std::is_same_v<typename Buffer::value_type, std::int32_t>) {
            std::copy(values.begin(), values.end(), buffer.writable_cells().data() + at);
        } else {
            // Bytes as the form reads them.
            std::transform(values.begin(), values.end(), buffer.writable_cells().data() + at,
                           [](std::int32_t v) { return static_cast<std::uint8_t>(v); });
        }
    });
}

void first_grid_store::store(std::uint64_t first, std::span<const std::int32_t> values) noexcept {
    assert(in_room_ && first + values.size() <= room_end_);
    cell_form needed{};
    {
        const std::shared_lock lock(widening_);
        // Int32s hold every value: no pass over them to find their form.
        if (form_ == cell_form::int32s) return write_at(first, values);
        needed = form_of(values);
        if (joined(form_, needed) == form_) return write_at(first, values);
    }
    const std::unique_lock lock(widening_);
    // Inside the reserved block: nothing is allocated, nothing throws.
    widen_to(joined(form_, needed), room_end_);
    write_at(first, values);
}

void first_grid_store::store_bits(std::uint64_t first, std::span<const std::uint64_t> words,
                                  std::size_t count) noexcept {
    assert(in_room_ && first + count <= room_end_);
    // 0 and 1 fit every form: never a widening.
    const std::shared_lock lock(widening_);
    if (form_ == cell_form::bits) return bits_.set_cells_at(static_cast<std::size_t>(first), words, count);
    std::int32_t cells[64];
    for (const word_run run : word_runs(count)) {
        unpack_bits(words[run.first / 64], {cells, run.size});
        write_at(first + run.first, {cells, run.size});
    }
}

void first_grid_store::fault_in(std::uint64_t first, std::uint64_t count) noexcept {
    const std::shared_lock lock(widening_);
    if (first >= room_end_) return;
    count = std::min(count, room_end_ - first);
    const auto bits = bits_a_cell();
    const std::uint64_t begin = first * bits / 8;
    const std::uint64_t end = (first + count) * bits / 8;
    cell_memory::populate(writable_bytes() + begin, static_cast<std::size_t>(end - begin));
}

void first_grid_store::fault_in_ahead_of(std::uint64_t index) noexcept {
    std::uint64_t first = faulted_to_.load(std::memory_order_relaxed);
    do {
        if (first >= room_end_ || first > index + 2 * fault_unit_) return;
    } while (!faulted_to_.compare_exchange_weak(first, first + fault_unit_, std::memory_order_relaxed));
    fault_in(first, fault_unit_);
}

unsigned char* first_grid_store::writable_bytes() noexcept {
    return with_buffer([]<class Buffer>(Buffer& buffer) {
        if constexpr (std::is_same_v<Buffer, bit_cells>)
            return reinterpret_cast<unsigned char*>(buffer.writable_words().data());
        else
            return reinterpret_cast<unsigned char*>(buffer.writable_cells().data());
    });
}

void first_grid_store::close_room(std::uint64_t count) noexcept {
    assert(in_room_);
    const auto kept = static_cast<std::size_t>(std::min(count, size()));
    with_buffer([kept](auto& buffer) { buffer.truncate(kept); });
    in_room_ = false;
}

}  // namespace gridsim
