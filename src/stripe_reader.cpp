#include "stripe_reader.hpp"

#include "int_scanner.hpp"
#include "stripe_source.hpp"

#include <algorithm>
#include <climits>
#include <new>

namespace gridsim {
namespace {

// A file of more stripes than this has the rest read by the caller's
// scanner after the last.
constexpr std::uint32_t most_stripes = std::uint32_t{1} << 30;
constexpr std::size_t slots_per_thread = 2;

// A worker needs a scanner object and the kernels' locals, a few KiB: 64
// KiB, not the 8 MiB a thread reserves by default, so that the workers'
// stacks never crowd the cells out of a limited address space. The
// sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t wanted_stack = std::size_t{512} * 1024;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t wanted_stack = std::size_t{512} * 1024;
#else
constexpr std::size_t wanted_stack = std::size_t{64} * 1024;
#endif
#else
constexpr std::size_t wanted_stack = std::size_t{64} * 1024;
#endif

std::size_t worker_stack_size() noexcept {
    return std::max<std::size_t>(wanted_stack, static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

// What a scanner reads before its first stripe.
memory_source nothing_yet{{}};

std::uint32_t stripes_in(const stripe_plan& plan) noexcept {
    const std::uint64_t whole = plan.file.size > plan.from ? (plan.file.size - plan.from) / plan.file.stripe_size : 0;
    // The last one to two stripes' worth is the tail, for the caller.
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(whole > 0 ? whole - 1 : 0, most_stripes));
}

}  // namespace

stripe_reader::stripe_reader(const stripe_plan& plan)
    : plan_(plan),
      stripe_count_(stripes_in(plan)),
      // A stripe's bytes are the stripe and the end of the number across
      // its end; a cell takes two bytes but the first, which may take one.
      // More cells than this make the stripe unclean, which only costs time.
      most_cells_(plan.file.stripe_size / 2 + 4096),
      slot_count_((std::size_t{plan.file.workers} + 1) * slots_per_thread),
      reader_reads_(plan.file.seam == nullptr || plan.file.seam->reader_may_read_stripes()) {
    allocation_point(plan.file.seam);
    slots_ = std::make_unique<slot[]>(slot_count_);
    // A quarter more than the cells before took, so that a stripe of
    // cells like theirs seldom grows its slot.
    const std::size_t first_room = std::min<std::size_t>(
        most_cells_, plan.file.stripe_size / std::max<std::uint64_t>(plan.bytes_per_cell, 1) * 5 / 4 + 1024);
    for (std::size_t j = 0; j < slot_count_; ++j) {
        allocation_point(plan.file.seam);
        slots_[j].values = allocate_aligned_cells(first_room);
        slots_[j].capacity = first_room;
    }
    allocation_point(plan.file.seam);
    workers_.reserve(plan.file.workers);
    allocation_point(plan.file.seam);
    scanners_.reserve(std::size_t{plan.file.workers} + 1);
    for (unsigned t = 0; t <= plan.file.workers; ++t) {
        allocation_point(plan.file.seam);
        scanners_.emplace_back(nothing_yet, plan.block_size, plan.kernel);
    }

    // Nothing below throws: a worker that does not start is one fewer.
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return;
    ::pthread_attr_setstacksize(&attributes, worker_stack_size());
    for (unsigned w = 0; w < plan.file.workers; ++w) {
        if (plan.file.seam != nullptr && plan.file.seam->refuse_thread()) break;
        pthread_t worker{};
        if (::pthread_create(&worker, &attributes, run_worker, this) != 0) break;
        workers_.push_back(worker);
    }
    ::pthread_attr_destroy(&attributes);
}

stripe_reader::~stripe_reader() {
    stop();
    for (const pthread_t worker : workers_) ::pthread_join(worker, nullptr);
}

void stripe_reader::stop() noexcept {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_ready_.notify_all();
}

void* stripe_reader::run_worker(void* reader) noexcept {
    static_cast<stripe_reader*>(reader)->work();
    return nullptr;
}

// Whether `stripe` may be taken now: it exists, and its slot's stripe
// before it has been handed back.
bool stripe_reader::may_take(std::uint32_t stripe) const noexcept {
    return stripe < stripe_count_ && stripe < handed_back_ + slot_count_;
}

void stripe_reader::work() noexcept {
    std::unique_lock lock(mutex_);
    int_scanner& scanner = scanners_[scanners_given_++];
    for (;;) {
        while (!stopping_ && !may_take(next_untaken_)) {
            if (next_untaken_ >= stripe_count_) return;
            ++workers_waiting_;
            work_ready_.wait(lock);
            --workers_waiting_;
        }
        if (stopping_) return;
        read_taken(lock, next_untaken_++, scanner, true);
    }
}

// Reads a stripe just taken into its slot, outside the mutex, and
// publishes it.
void stripe_reader::read_taken(std::unique_lock<std::mutex>& lock, std::uint32_t stripe, int_scanner& scanner,
                               bool by_worker) noexcept {
    slot& into = slots_[stripe % slot_count_];
    into.read_in = false;
    lock.unlock();
    fill(into, stripe, scanner);
    into.cells.read_by_worker = by_worker;
    lock.lock();
    into.read_in = true;
    if (reader_waiting_) {
        // Woken after the mutex is let go, so that it need not wait for it.
        lock.unlock();
        stripe_read_.notify_one();
        lock.lock();
    }
}

const stripe_cells* stripe_reader::next() noexcept {
    std::unique_lock lock(mutex_);
    if (holding_) {
        holding_ = false;
        ++handed_back_;  // a slot more: one more stripe may be taken
        if (workers_waiting_ > 0) {
            lock.unlock();
            work_ready_.notify_one();
            lock.lock();
        }
    }
    if (workers_.empty() || next_to_hand_out_ == stripe_count_) return nullptr;
    const std::uint32_t stripe = next_to_hand_out_;
    const slot& ready = slots_[stripe % slot_count_];
    while (!(ready.read_in && ready.cells.stripe == stripe)) {
        // Its own stripe when nobody has taken it; while a worker reads
        // it, the next one ahead, as a worker would: on a machine whose
        // cores are few or busy, waiting would only spend them.
        if (reader_reads_ && may_take(next_untaken_)) {
            read_taken(lock, next_untaken_++, scanners_[0], false);
            continue;
        }
        reader_waiting_ = true;
        stripe_read_.wait(lock);
        reader_waiting_ = false;
    }
    ++next_to_hand_out_;
    holding_ = true;
    return &ready.cells;
}

stripe_source stripe_reader::source_of(std::uint32_t stripe) const noexcept {
    const std::uint64_t begin = plan_.from + std::uint64_t{stripe} * plan_.file.stripe_size;
    return {plan_.file.fd, begin, begin + plan_.file.stripe_size, stripe != 0, plan_.file.seam};
}

void stripe_reader::fill(slot& into, std::uint32_t stripe, int_scanner& scanner) const noexcept {
    stripe_source source = source_of(stripe);
    into.cells = stripe_cells{};
    into.cells.stripe = stripe;
    scanner.restart(source);
    read_cells(scanner, into);
    into.cells.end = source.delivered_end();
    // Its last number may go on in bytes the file did not have then.
    if (source.met_file_end()) into.cells.clean = false;
}

// Twice the room, at most most_cells_, keeping the `count` cells read;
// false where there is no more room or no memory.
bool stripe_reader::grow(slot& into, std::size_t count) const noexcept {
    if (into.capacity >= most_cells_) return false;
    const std::size_t capacity = std::min(most_cells_, 2 * into.capacity);
    try {
        allocation_point(plan_.file.seam);
        aligned_cells grown = allocate_aligned_cells(capacity);
        std::copy_n(into.values.get(), count, grown.get());
        into.values = std::move(grown);
        into.capacity = capacity;
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// The stripe's cells as int32s; more than the slot can hold leave it
// unclean (fill() cleared it).
void stripe_reader::read_cells(int_scanner& scanner, slot& into) const noexcept {
    std::size_t count = 0;
    scan_many_result read{0, scan_status::ok};
    while (read) {
        if (count == into.capacity && !grow(into, count)) return;  // unclean
        read = scanner.scan_into(std::span(into.values.get(), into.capacity).subspan(count));
        count += read.count;
    }
    into.cells.clean = read.status == scan_status::end_of_input;
    into.cells.count = count;
    into.cells.values = std::span<const std::int32_t>(into.values.get(), count);
}

std::uint64_t stripe_reader::offset_after(const stripe_cells& stripe, std::size_t cells) const {
    stripe_source source = source_of(stripe.stripe);
    allocation_point(plan_.file.seam);
    int_scanner scanner(source, plan_.block_size, plan_.kernel);
    for (std::size_t k = 0; k < cells; ++k) {
        std::int32_t value = 0;
        if (!scanner.scan(value)) break;  // the file changed since: as far as it reads
    }
    return source.delivered_from() + scanner.consumed();
}

}  // namespace gridsim
