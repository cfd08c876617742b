#include "parallel/worker_crew.hpp"

#include <algorithm>
#include <climits>

namespace gridsim {
namespace {

// A worker needs the kernels' locals and little else, a few KiB: 64 KiB,
// not the 8 MiB a thread reserves by default. The sanitizers' frames are
// several times larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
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

}  // namespace

worker_crew::worker_crew(std::size_t count, work_function work, void* job, striping_seam* seam)
    : work_(work), job_(job), seam_(seam), workers_(count) {}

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
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setstacksize(&attributes, worker_stack_size());
    workers_[k].of = this;
    workers_[k].index = k;
    const bool started = ::pthread_create(&workers_[k].thread, &attributes, run, &workers_[k]) == 0;
    ::pthread_attr_destroy(&attributes);
    return started;
}

void* worker_crew::run(void* self) noexcept {
    const worker& w = *static_cast<worker*>(self);
    w.of->work_(w.of->job_, w.index);
    return nullptr;
}

}  // namespace gridsim
