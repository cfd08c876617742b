// Threads beside the caller's, each running one worker's share of a job,
// on small stacks: room for a worker's frames, plus what the thread
// library takes from the top of a stack (its static TLS, however large
// this process's modules or tunables make it) and a frame with every
// register state; a worker whose thread still finds too little room does
// nothing, one worker fewer. The caller starts every one before it goes on with its
// own share: each start costs the caller little, and the threads wake on
// their cores at once, where a thread that started the next one passed on
// its own wake-up's wait (docs/design.md). Their stacks, each below a
// guard page, are mapped in one block before any starts: a thread's start
// that mapped its own stack waited on the page faults of those already
// running. On Linux each thread starts on a core other than the caller's
// and then takes every core the process may use: started where it may run
// anywhere, a new thread was now and then put on the caller's core, and
// one of the two waited there up to a scheduler tick (docs/design.md). A
// thread that does not start is one worker fewer, and none after it is
// started. POSIX threads (on Windows, winpthreads, on stacks it maps).
#pragma once

#include <cstddef>
#include <pthread.h>
#include <vector>
#ifdef __linux__
#include <sched.h>
#endif

namespace gridsim {

class worker_crew {
public:
    // What worker k runs, k in [1, count); the caller's own share, 0, is
    // the caller's to run.
    using work_function = void (*)(void* job, std::size_t worker) noexcept;

    // Throws bad_alloc.
    worker_crew(std::size_t count, work_function work, void* job);
    worker_crew(const worker_crew&) = delete;
    worker_crew& operator=(const worker_crew&) = delete;
    ~worker_crew();

    // Starts workers 1, 2, ... in order, at most `most` of them, up to the
    // first that does not start; false if none did.
    bool start(std::size_t most) noexcept;
    // Waits for every worker that started and has not been waited for; the
    // destructor does too.
    void join() noexcept;

private:
    struct worker {
        worker_crew* of = nullptr;
        std::size_t index = 0;
        pthread_t thread{};
        const char* stack_bottom = nullptr;  // of its stack in the block, if it runs on one
    };

    bool start_thread(std::size_t k) noexcept;
    // Worker k's stack in the block, above its guard page; the block's size.
    [[nodiscard]] char* stack_of(std::size_t k) const noexcept {
        return stacks_ + (k - 1) * (page_ + stack_bytes_) + page_;
    }
    [[nodiscard]] std::size_t stacks_bytes() const noexcept { return (workers_.size() - 1) * (page_ + stack_bytes_); }
#ifdef __linux__
    void start_away_from_caller(pthread_attr_t& attributes, std::size_t k) const noexcept;
#endif
    static void* run(void* self) noexcept;

    work_function work_;
    void* job_;
    std::size_t started_ = 1;      // workers [1, started_) are running
    std::vector<worker> workers_;  // [k] for worker k; [0], the caller's, unused
    // The workers' stacks, each a guard page and stack_bytes_, or nullptr
    // where they could not be mapped (or on Windows) and each thread's is
    // the thread library's.
    char* stacks_ = nullptr;
    std::size_t page_ = 0;
    std::size_t stack_bytes_ = 0;
#ifdef __linux__
    // The cores the process may run on, and the caller's when it started
    // the workers (-1 where either is unknown).
    cpu_set_t allowed_{};
    bool knows_cores_ = false;
    int caller_core_ = -1;
#endif
};

}  // namespace gridsim
