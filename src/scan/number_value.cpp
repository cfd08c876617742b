/*
 * Values too long for the fast paths: leading zeros are dropped, then store() clamps and signs.
 */
#include "scan/number_value.hpp"

#include <algorithm>

namespace gridsim {

scan_status detail::store_long(const char* digits, const char* last, bool negative, std::int32_t& value) noexcept {
    digits = std::find_if(digits, last, [](char c) { return c != '0'; });
    // Eleven significant digits exceed any int32, so UINT64_MAX forces the clamp; ten or fewer
    // cannot overflow the sum below.
    if (last - digits > 10) return store(UINT64_MAX, negative, value);
    std::uint64_t magnitude = 0;
    // All zeros leave nothing to add, so 0 is stored.
    for (; digits != last; ++digits) magnitude = magnitude * 10 + static_cast<unsigned>(*digits - '0');
    return store(magnitude, negative, value);
}

}  // namespace gridsim
