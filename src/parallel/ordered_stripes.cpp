/*
 * Keeps the shared ledger that parallel readers use to turn separately read stripes into one
 * numbered sequence. Each reader calls take(), publish() and first_index() in that order, then
 * mark_stored() or leave_unused(). Three frontiers, chained_, stored_ and next_untaken_, move
 * under one mutex, and a change that can unblock a waiter ends in wake().
 */
#include "parallel/ordered_stripes.hpp"

#include <algorithm>
#include <cassert>

namespace gridsim {

ordered_stripes::ordered_stripes(const plan& planned)
    : end_index_(planned.end_index), ring_(std::max<std::size_t>(planned.ring, 1)), end_(planned.stripes),
      next_start_(planned.first_index), resume_(planned.from), chained_to_(planned.first_index) {}

// Other threads may change the state while the lock is dropped, so callers do this last.
void ordered_stripes::wake(std::unique_lock<std::mutex>& lock) noexcept {
    if (waiting_ == 0) return;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
}

std::optional<std::uint32_t> ordered_stripes::take(bool wait) noexcept {
    std::unique_lock lock(mutex_);
    // With a ring of 4 and stored_ at 2, stripes up to 5 may be taken; 6 would overwrite the state
    // of stripe 2.
    const auto may_take = [&] { return next_untaken_ >= end_ || next_untaken_ < stored_ + ring_.size(); };
    if (!wait && !may_take()) return std::nullopt;
    wait_until(lock, may_take);
    if (next_untaken_ >= end_) return std::nullopt;
    const std::uint32_t stripe = next_untaken_++;
    state_of(stripe) = stripe_state{.stripe = stripe};
    return stripe;
}

void ordered_stripes::publish(std::uint32_t stripe, std::uint64_t count, bool clean, std::uint64_t end) noexcept {
    std::unique_lock lock(mutex_);
    stripe_state& state = state_of(stripe);
    state.counted = true;
    state.clean = clean;
    state.count = count;
    state.end = end;
    if (chain_on()) wake(lock);
}

bool ordered_stripes::chain_on() noexcept {
    const std::uint32_t before = chained_;
    // A ring place may still hold an earlier, counted stripe; the number test keeps it from being
    // chained again.
    while (chained_ < end_ && state_of(chained_).stripe == chained_ && state_of(chained_).counted) {
        stripe_state& state = state_of(chained_);
        if (!state.clean) {
            end_ = chained_;
            break;
        }
        state.first = next_start_;
        state.resume_before = resume_;
        next_start_ += state.count;
        resume_ = std::max(resume_, state.end);
        ++chained_;
        // From index 2 with end_index_ 9, counts 3 and 5 give first indexes 2 and 5; next_start_
        // becomes 10 and ends the chain.
        if (next_start_ >= end_index_) end_ = chained_;
    }
    chained_to_.store(next_start_, std::memory_order_relaxed);
    // An unclean stripe can end the chain without moving it, and waiters must learn of that too.
    return chained_ != before || end_ == chained_;
}

std::optional<std::uint64_t> ordered_stripes::first_index(std::uint32_t stripe) noexcept {
    std::unique_lock lock(mutex_);
    wait_until(lock, [&] { return chained_ > stripe || end_ <= stripe; });
    if (end_ <= stripe) return std::nullopt;
    return state_of(stripe).first;
}

void ordered_stripes::mark_stored(std::uint32_t stripe) noexcept {
    std::unique_lock lock(mutex_);
    mark_stored(lock, stripe);
}

void ordered_stripes::mark_stored(std::unique_lock<std::mutex>& lock, std::uint32_t stripe) noexcept {
    state_of(stripe).stored = true;
    const std::uint32_t before = stored_;
    while (stored_ < chained_ && state_of(stored_).stored) ++stored_;
    if (stored_ != before) wake(lock);
}

std::uint64_t ordered_stripes::stored_to() noexcept {
    return stored_ < chained_ ? state_of(stored_).first : next_start_;
}

void ordered_stripes::leave_unused(std::uint32_t stripe) noexcept {
    std::unique_lock lock(mutex_);
    const stripe_state& state = state_of(stripe);
    assert(stripe + 1 == chained_);
    // Restored before marking stored, since stored_to() returns next_start_ once stored_ catches
    // up with chained_.
    next_start_ = state.first;
    resume_ = state.resume_before;
    chained_to_.store(next_start_, std::memory_order_relaxed);
    mark_stored(lock, stripe);
}

ordered_stripes::result ordered_stripes::outcome() const noexcept {
    return {.next_index = std::min(next_start_, end_index_), .resume = resume_};
}

}  // namespace gridsim
