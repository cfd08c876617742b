// Runs gridsim's core on the fuzzer's bytes, whole, in small uneven blocks
// with small batches, and from a file in stripes on several threads, and
// aborts on any difference from the stream-based reference: the numbers
// scanned one by one and in spans, 0/1 cells scanned to bits between them,
// the whole program's outcome and text, and the form the first grid is
// stored in; then the same input once more with its second grid a copy of
// its first, where every cell stored wrongly lowers the count.
#include "compare/grid_compare.hpp"
#include "compare/percentage.hpp"
#include "input/byte_source.hpp"
#include "parallel/striped_file.hpp"
#include "scan/int_scanner.hpp"
#include "scan/scan_kernel.hpp"
#include "storage/first_grid_store.hpp"
#include "support/reference.hpp"
#include "support/test_support.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Delivers blocks whose sizes cycle through a pattern taken from the input,
// so boundaries fall at different places on every input.
class uneven_source final : public gridsim::byte_source {
public:
    explicit uneven_source(std::string_view bytes) : rest_(bytes) {
        for (std::size_t i = 0; i < std::size(sizes_); ++i)
            sizes_[i] = 1 + (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) % 7 : i);
    }
    gridsim::read_result read_some(std::span<char> buffer) noexcept override {
        const std::size_t count = std::min({rest_.size(), buffer.size(), sizes_[next_++ % std::size(sizes_)]});
        std::memcpy(buffer.data(), rest_.data(), count);
        rest_.remove_prefix(count);
        return {count, 0};
    }

private:
    std::string_view rest_;
    std::size_t sizes_[5]{};
    std::size_t next_ = 0;
};

// A size from 1 to `most` that each input picks for itself, so that block
// ends, batch ends and the input's own boundaries fall on one another in
// ever new ways.
std::size_t size_from(std::string_view input, std::size_t salt, std::size_t most) {
    std::size_t hash = input.size() * 31 + salt;
    for (const char c : input.substr(0, 16)) hash = hash * 131 + static_cast<unsigned char>(c);
    return 1 + hash % most;
}

[[noreturn]] void fail(const char* what, std::string_view input) {
    std::fprintf(stderr, "gridsim differs from the stream: %s, on %zu bytes\n", what, input.size());
    std::abort();
}

std::string text_of(const gridsim::comparison_outcome& o) {
    switch (o.kind) {
    case gridsim::outcome_kind::compared:
        return std::string(gridsim::format_percentage(o.cnt, o.cells).view()) + " after " + std::to_string(o.consumed) +
               " bytes";
    case gridsim::outcome_kind::refused:
        return "refused " + std::to_string(static_cast<int>(o.refusal.size)) + " " +
               std::to_string(static_cast<int>(o.refusal.fault)) + " " +
               (o.refusal.fault == gridsim::size_fault::below_one ? std::to_string(o.refusal.value) : "") + " after " +
               std::to_string(o.consumed) + " bytes";
    case gridsim::outcome_kind::read_failed: return "read failed";
    }
    return "?";
}

void check_scans(std::string_view input, gridsim::byte_source& source, std::size_t block_size,
                 gridsim::scan_kernel kernel) {
    const auto expected = gridsim::reference::scan_all(input);
    gridsim::int_scanner scanner(source, block_size, kernel);
    for (const auto& want : expected) {
        std::int32_t value = 777;
        const gridsim::scan_result got = scanner.scan(value);
        if (got.status != want.status || value != want.value || scanner.consumed() != want.consumed)
            fail("a scan", input);
    }
}

// scan_into() with room for `span` cells a call, as the comparison reads
// its batches: the same values, and the status of the scan that stops it,
// as one scan() each, and the bytes consumed at each call's end. Room for
// sixteen or more reaches the avx512 kernel's two-window steps.
void check_span_scans(std::string_view input, gridsim::byte_source& source, std::size_t block_size, std::size_t span,
                      gridsim::scan_kernel kernel) {
    const auto expected = gridsim::reference::scan_all(input);
    gridsim::int_scanner scanner(source, block_size, kernel);
    std::vector<std::int32_t> values(span);
    for (std::size_t k = 0;;) {
        std::fill(values.begin(), values.end(), 777);
        const gridsim::scan_many_result got = scanner.scan_into(values);
        // The reference ends with the scan that fails, which no span holds.
        if (got.count > span || k + got.count >= expected.size()) fail("a span scan's count", input);
        for (std::size_t j = 0; j < got.count; ++j, ++k)
            if (expected[k].status != gridsim::scan_status::ok || values[j] != expected[k].value)
                fail("a span scan's cells", input);
        if (!got) {
            const auto& want = expected[k];
            if (got.status != want.status || values[got.count] != want.value)
                fail("the scan that stopped a span scan", input);
            if (scanner.consumed() != want.consumed) fail("a span scan's bytes consumed", input);
            return;
        }
        if (scanner.consumed() != expected[k - 1].consumed) fail("a span scan's bytes consumed", input);
    }
}

// scan_bits() for `count` cells and scan() for one, in turn, as the
// comparison reads 0/1 grids: the same cells, values and bytes consumed as
// one scan() each.
void check_bit_scans(std::string_view input, gridsim::byte_source& source, std::size_t block_size, std::size_t count,
                     gridsim::scan_kernel kernel) {
    const auto expected = gridsim::reference::scan_all(input);
    gridsim::int_scanner scanner(source, block_size, kernel);
    std::vector<std::uint64_t> words((count + 63) / 64);
    std::size_t k = 0;
    for (;;) {
        const std::size_t read = scanner.scan_bits(words, count);
        if (read > count || k + read >= expected.size()) fail("a bit scan's count", input);
        for (std::size_t j = 0; j < read; ++j, ++k)
            if (expected[k].status != gridsim::scan_status::ok ||
                expected[k].value != static_cast<std::int32_t>((words[j / 64] >> (j % 64)) & 1))
                fail("a bit scan's cells", input);
        if (read != 0 && scanner.consumed() != expected[k - 1].consumed) fail("a bit scan's bytes consumed", input);
        std::int32_t value = 777;
        const gridsim::scan_result got = scanner.scan(value);
        const auto& want = expected[k++];
        if (got.status != want.status || value != want.value || scanner.consumed() != want.consumed)
            fail("a scan after bits", input);
        if (!got) return;
    }
}

#ifndef _WIN32
// The input as a regular file read in stripes of a few bytes (cuts fall
// everywhere) by two to four readers, the caller reading stripes too or
// leaving them all to the others, as the input picks.
class fuzz_seam final : public gridsim::striping_seam {
public:
    explicit fuzz_seam(bool caller_reads) : caller_reads_(caller_reads) {}
    bool caller_reads_stripes() noexcept override { return caller_reads_; }

private:
    bool caller_reads_;
};

gridsim::comparison_outcome striped_outcome(std::string_view input, std::size_t block_size, std::size_t batch_size,
                                            gridsim::scan_kernel kernel) {
    const gridsim::temporary_file file(input);
    fuzz_seam seam(size_from(input, 6, 2) == 1);
    const gridsim::striped_file how{.fd = file.fd(),
                                    .offset = 0,
                                    .size = input.size(),
                                    .stripe_size = size_from(input, 4, 24),
                                    .readers = static_cast<unsigned>(1 + size_from(input, 5, 3)),
                                    // From the first grid's first few cells on, if one needs 32 bits.
                                    .cells_before_striping = size_from(input, 8, 8),
                                    .fewest_stripes = 2,
                                    .seam = &seam};
    gridsim::fd_source source(file.fd());
    gridsim::int_scanner scanner(source, block_size, kernel);
    return gridsim::compare_grids(scanner, batch_size, &how);
}
#endif

// What a cell of the first grid takes in the store once the grids are
// compared: the narrowest form of every first-grid value the stream read,
// a failed read's clamp included; 0 where the sizes are refused.
unsigned expected_bits_a_cell(std::string_view input) {
    using gridsim::scan_status;
    const auto scans = gridsim::reference::scan_all(input);
    if (scans.size() < 2 || scans[0].status != scan_status::ok || scans[1].status != scan_status::ok ||
        scans[0].value < 1 || scans[1].value < 1)
        return 0;
    const std::uint64_t total =
        std::uint64_t{static_cast<std::uint32_t>(scans[0].value)} * static_cast<std::uint32_t>(scans[1].value);
    std::vector<std::int32_t> values;
    for (std::size_t k = 2; k < scans.size() && k - 2 < total; ++k) {
        if (scans[k].status == scan_status::ok) {
            values.push_back(scans[k].value);
            continue;
        }
        if (scans[k].status == scan_status::out_of_range) values.push_back(scans[k].value);
        break;
    }
    switch (gridsim::form_of(values)) {
    case gridsim::cell_form::bits: return 1;
    case gridsim::cell_form::int32s: return 32;
    default: return 8;
    }
}

// The input with its second grid the bytes of its first, where the first
// grid reads whole: every cell is then equal, so a cell of the first grid
// stored wrongly lowers the count. Empty where there is no such grid.
std::string with_second_grid_a_copy(std::string_view input) {
    using gridsim::scan_status;
    const auto scans = gridsim::reference::scan_all(input);
    if (scans.size() < 3 || scans[0].status != scan_status::ok || scans[1].status != scan_status::ok ||
        scans[0].value < 1 || scans[1].value < 1)
        return {};
    const std::uint64_t total =
        std::uint64_t{static_cast<std::uint32_t>(scans[0].value)} * static_cast<std::uint32_t>(scans[1].value);
    if (scans.size() < 2 + total) return {};
    const auto cells = static_cast<std::size_t>(total);  // fewer than the scans
    for (std::size_t k = 2; k < 2 + cells; ++k)
        if (scans[k].status != scan_status::ok) return {};
    const auto sizes_end = static_cast<std::size_t>(scans[1].consumed);
    const auto first_end = static_cast<std::size_t>(scans[1 + cells].consumed);
    std::string copy(input.substr(0, first_end));
    copy += ' ';
    copy += input.substr(sizes_end, first_end - sizes_end);
    return copy;
}

// The whole program's outcome on `input`, read whole, in uneven blocks and
// small batches, and in stripes, against the stream's, the first grid's
// form in the store included.
void check_outcomes(std::string_view input, std::size_t block_size, std::size_t batch_size,
                    gridsim::scan_kernel kernel) {
    const gridsim::comparison_outcome expected = gridsim::reference::compare(input);
    const std::string expected_text = text_of(expected);
    const unsigned bits_a_cell = expected_bits_a_cell(input);
    const auto check = [&](const gridsim::comparison_outcome& got, const char* what) {
        if (text_of(got) != expected_text) fail(what, input);
        if (got.kind == gridsim::outcome_kind::compared && got.first_grid_bits_a_cell != bits_a_cell)
            fail("the first grid's form in the store", input);
    };

    gridsim::memory_source whole(input);
    gridsim::int_scanner whole_scanner(whole, gridsim::int_scanner::default_block_size, kernel);
    check(gridsim::compare_grids(whole_scanner), "the outcome, whole");

    uneven_source uneven(input);
    gridsim::int_scanner uneven_scanner(uneven, block_size, kernel);
    check(gridsim::compare_grids(uneven_scanner, batch_size), "the outcome, in blocks and small batches");
#ifndef _WIN32
    check(striped_outcome(input, block_size, batch_size, kernel), "the outcome, in stripes");
#endif
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::size_t block_size = size_from(input, 1, 80);
    const std::size_t batch_size = size_from(input, 2, 16);

    const gridsim::comparison_outcome expected = gridsim::reference::compare(input);
    const std::string copy = with_second_grid_a_copy(input);
    if (expected.kind == gridsim::outcome_kind::compared &&
        gridsim::format_percentage(expected.cnt, expected.cells).view() !=
            gridsim::reference::percentage(expected.cnt, expected.cells))
        fail("the percentage text", input);

    // Every kernel that this processor runs, on every input.
    for (const gridsim::scan_kernel kernel : gridsim::runnable_kernels()) {
        gridsim::memory_source whole_for_scans(input);
        check_scans(input, whole_for_scans, gridsim::int_scanner::default_block_size, kernel);
        uneven_source uneven_for_scans(input);
        check_scans(input, uneven_for_scans, block_size, kernel);
        gridsim::memory_source whole_for_spans(input);
        check_span_scans(input, whole_for_spans, gridsim::int_scanner::default_block_size, size_from(input, 9, 64),
                         kernel);
        uneven_source uneven_for_spans(input);
        check_span_scans(input, uneven_for_spans, block_size, size_from(input, 10, 64), kernel);
        gridsim::memory_source whole_for_bits(input);
        check_bit_scans(input, whole_for_bits, gridsim::int_scanner::default_block_size, 4096, kernel);
        uneven_source uneven_for_bits(input);
        check_bit_scans(input, uneven_for_bits, block_size, size_from(input, 3, 130), kernel);

        check_outcomes(input, block_size, batch_size, kernel);
        if (!copy.empty()) check_outcomes(copy, block_size, batch_size, kernel);
    }
    return 0;
}
