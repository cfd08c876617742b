// Shared by the comparison tests: outcomes compared and described, random
// damaged grids, and the answers a changing file may give.
#pragma once

#include "compare/grid_compare.hpp"
#include "compare/percentage.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace gridsim {

inline std::string describe(const comparison_outcome& o) {
    switch (o.kind) {
    case outcome_kind::compared:
        return std::to_string(o.cnt) + " of " + std::to_string(o.cells) + " (" +
               std::string(format_percentage(o.cnt, o.cells).view()) + "), " + std::to_string(o.consumed) +
               " bytes consumed";
    case outcome_kind::refused:
        return std::string("refused ") + (o.refusal.size == grid_size::rows ? "rows" : "columns") + " fault " +
               std::to_string(static_cast<int>(o.refusal.fault)) + " value " + std::to_string(o.refusal.value) + ", " +
               std::to_string(o.consumed) + " bytes consumed";
    case outcome_kind::read_failed: return "read failed, errno " + std::to_string(o.error);
    }
    return "?";
}

// Every field the outcome's kind gives meaning to, the bytes consumed too
// unless `with_consumed` is false.
inline bool same(const comparison_outcome& x, const comparison_outcome& y, bool with_consumed = true) {
    if (x.kind != y.kind) return false;
    if (with_consumed && x.kind != outcome_kind::read_failed && x.consumed != y.consumed) return false;
    if (x.kind == outcome_kind::compared) return x.cnt == y.cnt && x.cells == y.cells;
    if (x.kind == outcome_kind::refused)
        return x.refusal.size == y.refusal.size && x.refusal.fault == y.refusal.fault &&
               (x.refusal.fault != size_fault::below_one || x.refusal.value == y.refusal.value);
    return x.error == y.error;
}

// Random grids in many shapes and value ranges, written with varied
// whitespace and signs, then damaged.
class grid_writer {
public:
    explicit grid_writer(std::uint32_t seed) : random_(seed) {}

    std::string make_input() {
        std::string text;
        const int shape = pick(0, 9);
        const std::int32_t n = shape == 0 ? pick(-1, 1) : shape < 8 ? pick(1, 12) : pick(1, 109);
        const std::int32_t m = shape == 9 && pick(0, 3) == 0 ? INT32_MAX : shape < 8 ? pick(1, 12) : pick(1, 40);
        append_number(text, n);
        append_number(text, m);
        const int range = pick(0, 4);
        const std::int64_t cells = std::min<std::int64_t>(std::int64_t{n} * m, 5000);
        std::vector<std::int32_t> first;
        for (std::int64_t i = 0; i < cells; ++i) first.push_back(value(range));
        const int agree_percent = pick(0, 100);
        for (const std::int32_t v : first) append_number(text, v);
        for (const std::int32_t v : first) append_number(text, pick(0, 99) < agree_percent ? v : value(range));
        damage(text);
        return text;
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

    std::int32_t value(int range) {
        switch (range) {
        case 0: return pick(0, 1);
        case 1: return pick(-9, 99);
        case 2: return pick(-130, 130);  // crosses the 8-bit edge at random places
        case 3: return static_cast<std::int32_t>(random_());
        default:  // mostly 0/1: leaves one bit a cell, for bytes or words, at random places
            return pick(0, 99) < 97 ? pick(0, 1) : pick(0, 1) == 0 ? pick(-9, 99) : pick(-1000, 1000);
        }
    }

    void append_number(std::string& text, std::int32_t v) {
        static constexpr const char* blanks[] = {" ", " ", " ", "\n", "\t", "\r\n", "  \n", "\v", "\f", "\r"};
        text += blanks[pick(0, 9)];
        if (v >= 0 && pick(0, 9) == 0) text += '+';
        if (v < 0) text += '-';
        if (pick(0, 14) == 0) text.append(static_cast<std::size_t>(pick(1, 12)), '0');
        const std::int64_t magnitude = v < 0 ? -std::int64_t{v} : v;
        text += std::to_string(magnitude);
    }

    void damage(std::string& text) {
        static constexpr const char* strays[] = {
            "x", "-", "+", "+-5", "--1", "2147483648", "-2147483649", "99999999999999999999", "\xa0", "0x1f", "1.5"};
        switch (pick(0, 5)) {
        case 0:  // cut anywhere
            text.resize(static_cast<std::size_t>(pick(0, static_cast<int>(text.size()))));
            break;
        case 1: {  // a stray token between two cells
            std::size_t at = text.find(' ', static_cast<std::size_t>(pick(0, static_cast<int>(text.size()))));
            if (at == std::string::npos) at = text.size();
            text.insert(at, std::string(" ") + strays[pick(0, 10)]);
            break;
        }
        case 2: text += std::string(pick(0, 1) ? "\0" : "", 1); break;  // a NUL at the end, or nothing after
        case 3: text += " 1 2 3 x"; break;                              // trailing values
        default: break;                                                 // intact
        }
    }

    std::mt19937 random_;
};

// An int32 grid pair of n x m cells, the second grid agreeing where k % 3 == 0.
inline std::string int_grids(int n, int m) {
    std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (int grid = 0; grid < 2; ++grid)
        for (int k = 0; k < n * m; ++k)
            text +=
                std::to_string(1000 + (grid == 1 && k % 3 != 0 ? 7 * k + 1 : 7 * k)) + (k % m == m - 1 ? "\n" : " ");
    return text;
}

// A pair of int32 grids whose file ends inside a number of the second
// grid's last row, the rest to be appended, and the answers of both states,
// which differ.
struct growing_grids {
    std::string before;
    std::string appended;
    std::vector<comparison_outcome> states;
};
inline growing_grids grids_cut_inside_their_last_row() {
    const std::string whole = int_grids(20, 30);
    // Inside the last row's first number, "1xxx".
    const std::size_t cut = whole.rfind('\n', whole.size() - 2) + 3;
    growing_grids grids{whole.substr(0, cut), whole.substr(cut), {}};
    grids.states = {reference::compare(grids.before), reference::compare(whole)};
    return grids;
}

// The answers of every prefix of `whole` no shorter than `cut_to`: what a
// reader that had got that far when the file was cut there may give.
inline std::vector<comparison_outcome> answers_of_prefixes(std::string_view whole, std::size_t cut_to) {
    std::vector<comparison_outcome> states;
    for (std::size_t size = cut_to; size <= whole.size(); ++size)
        states.push_back(reference::compare(whole.substr(0, size)));
    return states;
}

inline testing::AssertionResult is_the_answer_of_one_of(const comparison_outcome& got,
                                                        const std::vector<comparison_outcome>& states,
                                                        const std::string& how) {
    for (const comparison_outcome& state : states)
        if (same(got, state)) return testing::AssertionSuccess();
    std::string answers;
    for (const comparison_outcome& state : states) {
        answers += ' ';
        answers += describe(state);
        answers += ';';
    }
    return testing::AssertionFailure() << "got " << describe(got) << ", which no state of the file gives:" << answers
                                       << " " << how;
}

}  // namespace gridsim
