#include "parallel/worker_crew.hpp"

#include "storage/cell_memory.hpp"

#include <algorithm>
#include <climits>
#include <sys/mman.h>
#include <unistd.h>

namespace gridsim {
namespace {

// A worker needs the kernels' locals and little else, a few KiB: 64 KiB,
// not the 8 MiB a thread reserves by default. The sanitizers' frames are
// several times larger, and ThreadSanitizer keeps its thread state, about
// 900 KiB, in the stack it is given.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t wanted_stack = std::size_t{2} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t wanted_stack = std::size_t{2} << 20;
#else
constexpr std::size_t wanted_stack = std::size_t{64} * 1024;
#endif
#else
constexpr std::size_t wanted_stack = std::size_t{64} * 1024;
#endif

std::size_t worker_stack_size() noexcept {
    return std::max<std::size_t>(wanted_stack, static_cast<std::size_t>(PTHREAD_STACK_MIN));
}

}  // namespace

worker_crew::worker_crew(std::size_t count, work_function work, void* job, striping_seam* seam)
    : work_(work), job_(job), seam_(seam), workers_(count) {
    if (count < 2) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return;
    page_ = static_cast<std::size_t>(page);
    stack_bytes_ = (worker_stack_size() + page_ - 1) / page_ * page_;
    const std::size_t bytes = (count - 1) * (page_ + stack_bytes_);
    void* const block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    // The guard page below each stack: an overflow faults, as it does on a
    // stack the thread library maps.
    for (std::size_t k = 0; k + 1 < count; ++k)
        if (::mprotect(static_cast<char*>(block) + k * (page_ + stack_bytes_), page_, PROT_NONE) != 0) {
            ::munmap(block, bytes);
            return;
        }
    stacks_ = block;
}

worker_crew::~worker_crew() {
    // Unmapped, unless mappings are left to the exit: unmapping pages other
    // cores have used waits for their TLB flushes (docs/design.md).
    if (stacks_ != nullptr && !cell_memory::mappings_left_to_exit())
        ::munmap(stacks_, (workers_.size() - 1) * (page_ + stack_bytes_));
}

bool worker_crew::start() noexcept {
    started_ = 1;
    while (started_ < workers_.size() && start_thread(started_)) ++started_;
    return started_ > 1;
}

void worker_crew::join() noexcept {
    for (std::size_t k = 1; k < started_; ++k) ::pthread_join(workers_[k].thread, nullptr);
}

bool worker_crew::start_thread(std::size_t k) noexcept {
    if (seam_ != nullptr && seam_->refuse_thread()) return false;
    workers_[k].of = this;
    workers_[k].index = k;
    // On its stack in the block, or, where that fails (a thread library
    // whose thread state outgrows it), on one the library maps.
    for (const bool in_block : {stacks_ != nullptr, false}) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        if (in_block)
            ::pthread_attr_setstack(&attributes, static_cast<char*>(stacks_) + (k - 1) * (page_ + stack_bytes_) + page_,
                                    stack_bytes_);
        else
            ::pthread_attr_setstacksize(&attributes, worker_stack_size());
        const bool started = ::pthread_create(&workers_[k].thread, &attributes, run, &workers_[k]) == 0;
        ::pthread_attr_destroy(&attributes);
        if (started) return true;
        if (!in_block) return false;
    }
    return false;
}

void* worker_crew::run(void* self) noexcept {
    const worker& w = *static_cast<worker*>(self);
    w.of->work_(w.of->job_, w.index);
    return nullptr;
}

}  // namespace gridsim
