// Every int32 value, written as decimal text and scanned back. Slow in a
// debug build; runs under its own CTest label.
#include "input/byte_source.hpp"
#include "scan/int_scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace gridsim {
namespace {

// Scans [first, first + count) written one per token with varied
// separators; returns how many values did not come back exactly.
std::int64_t count_mismatches(std::int64_t first, std::int64_t count, scan_kernel kernel) {
    static constexpr char separators[] = {' ', '\n', '\t', ' '};
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 12);
    char digits[16];
    for (std::int64_t v = first; v < first + count; ++v) {
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::int32_t>(v)).ptr;
        text.append(digits, end);
        text += separators[v & 3];
    }
    memory_source source(text);
    // A block size of no round number (4099), so numbers straddle block boundaries all the time.
    int_scanner scanner(source, 4099, kernel);
    std::vector<std::int32_t> back(static_cast<std::size_t>(count));
    const scan_many_result read = scanner.scan_into(back);
    std::int64_t mismatches = static_cast<std::int64_t>(back.size() - read.count);
    for (std::size_t i = 0; i < read.count; ++i) mismatches += back[i] != first + static_cast<std::int64_t>(i);
    return mismatches;
}

void expect_every_int32_read_back(scan_kernel kernel) {
    constexpr std::int64_t first = INT32_MIN;
    constexpr std::int64_t total = std::int64_t{1} << 32;
    constexpr std::int64_t chunk = std::int64_t{1} << 20;
    std::atomic<std::int64_t> next{0};
    std::atomic<std::int64_t> mismatches{0};
    std::atomic<std::int64_t> checked{0};
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < std::max(1U, std::thread::hardware_concurrency()); ++t)
        workers.emplace_back([&] {
            for (std::int64_t start; (start = next.fetch_add(chunk)) < total;) {
                mismatches += count_mismatches(first + start, chunk, kernel);
                checked += chunk;
            }
        });
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(checked.load(), total) << "kernel " << name(kernel);
    EXPECT_EQ(mismatches.load(), 0) << "kernel " << name(kernel);
}

TEST(every_int32, reads_back_exactly) {
    for (const scan_kernel kernel : runnable_kernels()) expect_every_int32_read_back(kernel);
}

}  // namespace
}  // namespace gridsim
