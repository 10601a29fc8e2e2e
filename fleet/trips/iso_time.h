// Times as trip files write them: ISO 8601 date and time (UTC, or with an
// offset), or a plain count of seconds since 1970 in a CSV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fleet {

// "2026-06-01T07:30:05Z", "2026-06-01T07:30:05.250+02:00", "2026-06-01 07:30:05"
// (no zone: UTC). Fractions finer than a millisecond are dropped.
std::optional<int64_t> parse_iso_time_ms(std::string_view text);

// An ISO 8601 time, or seconds since 1970 ("1780297805.25").
std::optional<int64_t> parse_time_ms(std::string_view text);

// "2026-06-01T07:30:05Z", with ".250" when the milliseconds are not zero.
std::string format_time_ms(int64_t time_ms);

}  // namespace fleet
