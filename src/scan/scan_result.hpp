// What a scan reports, shaped like std::from_chars_result: a status, and
// for many cells the count read before it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gridsim {

enum class scan_status : std::uint8_t { ok, out_of_range, no_digits, end_of_input, read_error };

struct scan_result {
    scan_status status;
    constexpr explicit operator bool() const noexcept { return status == scan_status::ok; }
};

// What scan_into() did: `count` numbers read cleanly, then `status` for the
// scan that stopped it (ok when the span was filled).
struct scan_many_result {
    std::size_t count;
    scan_status status;
    constexpr explicit operator bool() const noexcept { return status == scan_status::ok; }
};

}  // namespace gridsim
