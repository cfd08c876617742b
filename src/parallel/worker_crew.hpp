// Threads beside the caller's, each running one worker's share of a job.
// The caller starts the first, which starts the others before it works:
// the caller goes on with its own share at once, and the starts, which
// take long against a small job (docs/design.md), overlap with the work.
// Workers run on small stacks. A thread that does not start is one worker
// fewer, and none after it is started. POSIX only.
#pragma once

#include "parallel/striped_file.hpp"

#include <cstddef>
#include <pthread.h>
#include <vector>

namespace gridsim {

class worker_crew {
public:
    // What worker k runs, k in [1, count); the caller's own share, 0, is
    // the caller's to run.
    using work_function = void (*)(void* job, std::size_t worker) noexcept;

    // Throws bad_alloc. `seam` may refuse a thread's start (tests).
    worker_crew(std::size_t count, work_function work, void* job, striping_seam* seam);
    worker_crew(const worker_crew&) = delete;
    worker_crew& operator=(const worker_crew&) = delete;

    // Starts worker 1, which starts the others; false if it did not start,
    // and then none did.
    bool start() noexcept;
    // Waits for every worker that started; only after start() was true.
    void join() noexcept;

private:
    struct worker {
        worker_crew* of = nullptr;
        std::size_t index = 0;
        pthread_t thread{};
    };

    bool start_thread(void* (*run)(void*), std::size_t k) noexcept;
    static void* run_first(void* self) noexcept;
    static void* run_other(void* self) noexcept;

    work_function work_;
    void* job_;
    striping_seam* seam_;
    std::vector<worker> workers_;  // [k] for worker k; [0], the caller's, unused
};

}  // namespace gridsim
