#include "parallel/worker_crew.hpp"

#include "storage/cell_memory.hpp"
#include "storage/pages.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace gridsim {
namespace {

// What a worker's own frames take: the kernels' locals and little else, a
// few KiB, so 64 KiB, not the 8 MiB a thread reserves by default. The
// sanitizers' frames are several times larger, and ThreadSanitizer keeps
// its thread state, about 900 KiB, in the stack it is given.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t frames_stack = std::size_t{2} << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr std::size_t frames_stack = std::size_t{2} << 20;
#else
constexpr std::size_t frames_stack = std::size_t{64} * 1024;
#endif
#else
constexpr std::size_t frames_stack = std::size_t{64} * 1024;
#endif

#if defined(__GLIBC__)
// The static TLS glibc puts at the top of every thread's stack, the stack
// a thread is given included: the TLS of every module loaded at start,
// and a surplus kept for modules loaded later, which a preloaded library,
// a larger C library or GLIBC_TUNABLES (glibc.rtld.optional_static_tls)
// grows to tens of KiB. glibc's own account of it is a private function
// that its sanitizers read too: looked up, never linked, so that nothing
// depends on it where it is missing. Statically linked, where dlsym finds
// nothing, the program's own TLS segments, with room for the surplus.
int add_tls_segments(dl_phdr_info* module, std::size_t, void* sum) noexcept {
    for (ElfW(Half) k = 0; k < module->dlpi_phnum; ++k)
        if (module->dlpi_phdr[k].p_type == PT_TLS)
            *static_cast<std::size_t*>(sum) += module->dlpi_phdr[k].p_memsz + module->dlpi_phdr[k].p_align;
    return 0;
}
std::size_t static_tls_bytes() noexcept {
    using static_tls_info = void (*)(std::size_t * size, std::size_t * align);
    if (void* const found = ::dlsym(RTLD_DEFAULT, "_dl_get_tls_static_info")) {
        std::size_t size = 0;
        std::size_t align = 0;
        reinterpret_cast<static_tls_info>(found)(&size, &align);
        return size + align;
    }
    std::size_t sum = 4096;
    ::dl_iterate_phdr(add_tls_segments, &sum);
    return sum;
}
#else
std::size_t static_tls_bytes() noexcept { return 4096; }
#endif

// What the thread library and the system take from a thread's stack
// besides its frames: the static TLS, and a frame with every register
// state, which a signal's delivery or glibc's lazy-binding resolver (on
// a thread's first call into the C library, saving the AVX-512 state)
// writes below the frames. _SC_SIGSTKSZ counts that state on this
// processor; 64 KiB were once the whole stack, and with 58 KiB of static
// TLS a reader died in the resolver at the guard page.
std::size_t thread_library_bytes() noexcept {
    std::size_t signal_frame = 16384;
#if defined(_SC_SIGSTKSZ)
    if (const long asked = ::sysconf(_SC_SIGSTKSZ); asked > 0)
        signal_frame = std::max(signal_frame, static_cast<std::size_t>(asked));
#endif
    return static_tls_bytes() + signal_frame;
}

std::size_t worker_stack_size() noexcept {
    const std::size_t wanted = frames_stack + thread_library_bytes();
#ifdef PTHREAD_STACK_MIN
    return std::max<std::size_t>(wanted, static_cast<std::size_t>(PTHREAD_STACK_MIN));
#else
    return wanted;
#endif
}

// The bytes of stack below the caller's frame, on a stack whose lowest
// byte is `bottom`. (pthread_getattr_np, which would tell it of any stack,
// held up every worker's start: docs/design.md.)
[[gnu::noinline]] std::size_t stack_left(const char* bottom) noexcept {
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto low = reinterpret_cast<std::uintptr_t>(bottom);
    return here > low ? here - low : 0;
}

}  // namespace

worker_crew::worker_crew(std::size_t count, work_function work, void* job) : work_(work), job_(job), workers_(count) {
    if (count < 2) return;
#ifdef __linux__
    knows_cores_ = ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
#endif
    page_ = pages::size();
    stack_bytes_ = (worker_stack_size() + page_ - 1) / page_ * page_;
#ifndef _WIN32
    void* const block = ::mmap(nullptr, stacks_bytes(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return;
    stacks_ = static_cast<char*>(block);
    // The guard page below each stack: an overflow faults, as it does on a
    // stack the thread library maps.
    for (std::size_t k = 1; k < count; ++k)
        if (::mprotect(stack_of(k) - page_, page_, PROT_NONE) != 0) {
            ::munmap(stacks_, stacks_bytes());
            stacks_ = nullptr;
            return;
        }
#endif
}

worker_crew::~worker_crew() {
    // A crew that ends joins what it started, so that no worker outlives
    // the job it reads.
    join();
    // Unmapped, unless mappings are left to the exit: unmapping pages other
    // cores have used waits for their TLB flushes (docs/design.md).
#ifndef _WIN32
    if (stacks_ != nullptr && !cell_memory::mappings_left_to_exit()) ::munmap(stacks_, stacks_bytes());
#endif
}

bool worker_crew::start(std::size_t most) noexcept {
#ifdef __linux__
    caller_core_ = ::sched_getcpu();
#endif
    started_ = 1;
    const std::size_t end = std::min(workers_.size(), most + 1);
    while (started_ < end && start_thread(started_)) ++started_;
    return started_ > 1;
}

void worker_crew::join() noexcept {
    for (std::size_t k = 1; k < started_; ++k) ::pthread_join(workers_[k].thread, nullptr);
    started_ = 1;
}

bool worker_crew::start_thread(std::size_t k) noexcept {
    workers_[k].of = this;
    workers_[k].index = k;
    // On its stack in the block, or, where that fails (a thread library
    // whose thread state outgrows it), on one the library maps.
    for (const bool in_block : {stacks_ != nullptr, false}) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        workers_[k].stack_bottom = in_block ? stack_of(k) : nullptr;
        if (in_block)
            ::pthread_attr_setstack(&attributes, stack_of(k), stack_bytes_);
        else
            ::pthread_attr_setstacksize(&attributes, worker_stack_size());
#ifdef __linux__
        start_away_from_caller(attributes, k);
#endif
        const bool started = ::pthread_create(&workers_[k].thread, &attributes, run, &workers_[k]) == 0;
        ::pthread_attr_destroy(&attributes);
        if (started) return true;
        if (!in_block) return false;
    }
    return false;
}

#ifdef __linux__
void worker_crew::start_away_from_caller(pthread_attr_t& attributes, std::size_t k) const noexcept {
    if (!knows_cores_ || caller_core_ < 0 || caller_core_ >= CPU_SETSIZE) return;
    const auto caller = static_cast<std::size_t>(caller_core_);
    // Worker k on the k-th allowed core after the caller's, round the
    // allowed cores but the caller's.
    const auto allowed = static_cast<std::size_t>(CPU_COUNT(&allowed_));
    const std::size_t others = allowed - (CPU_ISSET(caller, &allowed_) ? 1 : 0);
    if (others == 0) return;
    std::size_t wanted = (k - 1) % others;
    for (std::size_t step = 1; step < CPU_SETSIZE; ++step) {
        const std::size_t core = (caller + step) % CPU_SETSIZE;
        if (!CPU_ISSET(core, &allowed_)) continue;
        if (wanted-- == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            ::pthread_attr_setaffinity_np(&attributes, sizeof one, &one);
            return;
        }
    }
}
#endif

void* worker_crew::run(void* self) noexcept {
    const worker& w = *static_cast<worker*>(self);
#ifdef __linux__
    // Started on one core; from here on free to move as the system sees fit.
    if (w.of->knows_cores_) ::pthread_setaffinity_np(::pthread_self(), sizeof w.of->allowed_, &w.of->allowed_);
#endif
    // A stack in the block that the thread library left too little of for
    // the frames (more static TLS than sized for): one worker fewer, never
    // a fault. A stack the library maps is refused by it in that case.
    if (w.stack_bottom != nullptr && stack_left(w.stack_bottom) < frames_stack) return nullptr;
    w.of->work_(w.of->job_, w.index);
    return nullptr;
}

}  // namespace gridsim
