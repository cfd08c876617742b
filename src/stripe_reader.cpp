#include "stripe_reader.hpp"

#include "int_scanner.hpp"
#include "stripe_source.hpp"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gridsim {
namespace {

// A slot's state: free_for(k) while stripe k may be read into it (and
// while a worker reads it), read_in(k) once it has been, taken_over(k) once
// the reader, tired of waiting, reads stripe k itself. Only the worker that
// took stripe k leaves taken_over(k), to free_for the slot's next stripe,
// and only once it no longer writes the slot. Three states a stripe in 32
// bits: a file of more stripes than this has the rest read by the caller's
// scanner after the last.
constexpr std::uint32_t most_stripes = std::uint32_t{1} << 30;
constexpr std::size_t slots_per_worker = 2;
// Stripes the reader read itself whose slots it has not yet passed on:
// beyond this many, it waits instead.
constexpr std::size_t most_pending = 64;

constexpr std::uint32_t free_for(std::uint32_t stripe) noexcept { return 3 * stripe; }
constexpr std::uint32_t read_in(std::uint32_t stripe) noexcept { return 3 * stripe + 1; }
constexpr std::uint32_t taken_over(std::uint32_t stripe) noexcept { return 3 * stripe + 2; }
constexpr std::chrono::microseconds worker_spin{1000};
// A state no worker waits for, to wake each to see that the reader stops.
constexpr std::uint32_t stopped = ~std::uint32_t{0};

void pause_a_moment() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#elif defined(__aarch64__) || (defined(__arm__) && __ARM_ARCH >= 7)
    asm volatile("yield");
#endif
}

}  // namespace

stripe_reader::stripe_reader(const stripe_plan& plan)
    : plan_(plan),
      stripe_count_(static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
          plan.file.size > plan.from ? (plan.file.size - plan.from + plan.file.stripe_size - 1) / plan.file.stripe_size
                                     : 1,
          1, most_stripes))),
      // A stripe's bytes are the stripe and the end of the number across
      // its end; a cell takes two bytes but the first, which may take one.
      // More cells than this make the stripe unclean, which only costs time.
      capacity_(plan.file.stripe_size / 2 + 4096),
      slot_count_(std::max<std::size_t>(plan.file.workers, 1) * slots_per_worker), slots_(new slot[slot_count_]) {
    for (std::size_t j = 0; j < slot_count_; ++j) {
        slots_[j].state.store(free_for(static_cast<std::uint32_t>(j)));
        slots_[j].values = allocate_aligned_cells(capacity_);
    }
    spare_.values = allocate_aligned_cells(capacity_);
    pending_.reserve(most_pending);
    for (unsigned w = 0; w < plan.file.workers; ++w) {
        try {
            workers_.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            break;  // as many as the system gives; the stripes wait for those
        }
    }
}

stripe_reader::~stripe_reader() {
    stop();
    for (std::thread& worker : workers_) worker.join();
}

void stripe_reader::stop() noexcept {
    if (stopping_.exchange(true)) return;
    for (std::size_t j = 0; j < slot_count_; ++j) {
        slots_[j].state.store(stopped);
        slots_[j].state.notify_all();
    }
}

void stripe_reader::hand_back(std::uint32_t stripe) noexcept {
    std::atomic<std::uint32_t>& state = slots_[stripe % slot_count_].state;
    state.store(free_for(stripe + static_cast<std::uint32_t>(slot_count_)));
    state.notify_all();
}

// Whether a pending slot is passed on: a stripe no worker took goes to the
// slot's next stripe once the slot is free for it; a late worker's is
// marked taken over once free for it (its worker passes it on), or handed
// back if its worker was done first.
bool stripe_reader::pass_on(const pending_slot& pending) noexcept {
    std::atomic<std::uint32_t>& state = slots_[pending.stripe % slot_count_].state;
    std::uint32_t now = state.load();
    if (now == free_for(pending.stripe) && !pending.claimed) {
        hand_back(pending.stripe);
        return true;
    }
    if (now == free_for(pending.stripe) && state.compare_exchange_strong(now, taken_over(pending.stripe))) {
        state.notify_all();
        return true;
    }
    if (now == read_in(pending.stripe)) {
        hand_back(pending.stripe);
        return true;
    }
    return false;
}

void stripe_reader::pass_on_pending() noexcept {
    std::erase_if(pending_, [this](const pending_slot& pending) { return pass_on(pending); });
}

const stripe_cells* stripe_reader::next() noexcept {
    const auto start = std::chrono::steady_clock::now();
    const stripe_cells* stripe = take_next();
    getting_ += std::chrono::steady_clock::now() - start;
    return stripe;
}

// Whether the stripes still pay: they have not yet cost the reader more
// than reading them itself would have, as far as its own stripes tell (the
// first few are not enough to tell), or the test's stripe count is not yet
// reached.
bool stripe_reader::worth_going_on() const noexcept {
    constexpr std::uint32_t stripes_before_judging = 32;
    constexpr std::uint32_t own_stripes_to_judge_by = 8;
    if (plan_.file.stripes_to_take) return next_to_hand_out_ < *plan_.file.stripes_to_take;
    if (next_to_hand_out_ < stripes_before_judging || read_itself_ < own_stripes_to_judge_by) return true;
    return getting_ <= reading_itself_ / read_itself_ * next_to_hand_out_;
}

const stripe_cells* stripe_reader::take_next() noexcept {
    if (handed_out_from_slot_) hand_back(next_to_hand_out_ - 1);
    handed_out_from_slot_ = false;
    pass_on_pending();
    if (workers_.empty() || next_to_hand_out_ == stripe_count_ || gave_up_) return nullptr;
    if (!worth_going_on()) {
        gave_up_ = true;
        stop();
        return nullptr;
    }
    const std::uint32_t stripe = next_to_hand_out_++;
    slot& ready = slots_[stripe % slot_count_];
    const bool may_read_itself = pending_.size() < most_pending;
    std::uint32_t unclaimed = stripe;
    if (may_read_itself && next_unclaimed_.compare_exchange_strong(unclaimed, stripe + 1)) {
        // No worker has got this far, and none will read this stripe.
        pending_.push_back({stripe, false});
    } else if (wait_for(ready.state, read_in(stripe), may_read_itself)) {
        handed_out_from_slot_ = true;
        return &ready.cells;
    } else {
        // Its worker is late.
        pending_.push_back({stripe, true});
    }
    pass_on_pending();
    const auto start = std::chrono::steady_clock::now();
    fill(spare_, stripe);
    reading_itself_ += std::chrono::steady_clock::now() - start;
    ++read_itself_;
    return &spare_.cells;
}

// Until `state` holds `wanted`, reads the next stripe no worker has taken
// where its slot is free, as a worker would, else spins, then yields; with
// `deadline`, gives up once the straggler deadline has passed. Passes
// pending slots on as it goes, as the stripe it waits for may wait for one
// of them.
bool stripe_reader::wait_for(const std::atomic<std::uint32_t>& state, std::uint32_t wanted, bool deadline) noexcept {
    const auto until = std::chrono::steady_clock::now() + plan_.file.straggler_deadline;
    for (unsigned round = 0;; ++round) {
        for (int spin = 0; spin < 64; ++spin) {
            if (state.load() == wanted) return true;
            pause_a_moment();
        }
        pass_on_pending();
        if (read_one_ahead()) continue;
        if (deadline && std::chrono::steady_clock::now() >= until) return false;
        if (round >= 16) std::this_thread::yield();
    }
}

// The reader, waiting, reads a stripe ahead like a worker: on a machine
// whose cores are few or busy, waiting would only spend them.
bool stripe_reader::read_one_ahead() noexcept {
    std::uint32_t stripe = next_unclaimed_.load();
    if (stripe >= stripe_count_ || slots_[stripe % slot_count_].state.load() != free_for(stripe) ||
        !next_unclaimed_.compare_exchange_strong(stripe, stripe + 1))
        return false;
    read_claimed(stripe);
    return true;
}

// Spins for a while before it sleeps: a worker that sleeps waits for its
// core to be woken as well, which this VM's host is slow to do for a core
// left idle (README, measured choices).
bool stripe_reader::wait_for_slot(const std::atomic<std::uint32_t>& state, std::uint32_t stripe) const noexcept {
    const auto sleep_after = std::chrono::steady_clock::now() + worker_spin;
    for (unsigned spin = 0;; ++spin) {
        const std::uint32_t now = state.load();
        if (now == free_for(stripe) || now == taken_over(stripe)) return true;
        if (stopping_.load()) return false;
        if (spin % 64 != 0 || std::chrono::steady_clock::now() < sleep_after) {
            pause_a_moment();
        } else {
            state.wait(now);
        }
    }
}

void stripe_reader::work() noexcept {
    for (;;) {
        const std::uint32_t stripe = next_unclaimed_.fetch_add(1);
        if (stripe >= stripe_count_ || stopping_.load()) return;
        if (!wait_for_slot(slots_[stripe % slot_count_].state, stripe)) return;
        read_claimed(stripe);
    }
}

// A claimed stripe, its slot free for it or taken over: read into the slot
// and published, unless the reader took it over first; then the slot goes
// to its next stripe.
void stripe_reader::read_claimed(std::uint32_t stripe) noexcept {
    std::atomic<std::uint32_t>& state = slots_[stripe % slot_count_].state;
    std::uint32_t expected = free_for(stripe);
    if (state.load() == expected) {
        fill(slots_[stripe % slot_count_], stripe);
        if (state.compare_exchange_strong(expected, read_in(stripe))) {
            state.notify_all();
            return;
        }
    }
    std::uint32_t taken = taken_over(stripe);
    if (state.compare_exchange_strong(taken, free_for(stripe + static_cast<std::uint32_t>(slot_count_))))
        state.notify_all();
}

void stripe_reader::fill(slot& into, std::uint32_t stripe) const noexcept {
    const std::uint64_t begin = plan_.from + std::uint64_t{stripe} * plan_.file.stripe_size;
    const bool last = stripe + 1 == stripe_count_;
    stripe_source source(plan_.file.fd, begin, last ? stripe_source::open_end : begin + plan_.file.stripe_size,
                         stripe != 0);
    into.cells = {};
    try {
        int_scanner scanner(source, plan_.block_size, plan_.kernel);
        read_cells(scanner, into);
    } catch (const std::bad_alloc&) {
        // No scanner: the stripe stays unclean, as cleared above.
    }
    into.cells.end = source.delivered_end();
}

// The stripe's cells as int32s; more than the slot holds leave it unclean
// (fill() cleared it).
void stripe_reader::read_cells(int_scanner& scanner, slot& into) const noexcept {
    const std::span<std::int32_t> values(into.values.get(), capacity_);
    std::size_t count = 0;
    scan_many_result read{0, scan_status::ok};
    while (read) {
        if (count == capacity_) return;  // unclean
        read = scanner.scan_into(values.subspan(count));
        count += read.count;
    }
    into.cells.clean = read.status == scan_status::end_of_input;
    into.cells.count = count;
    into.cells.values = values.first(count);
}

}  // namespace gridsim
