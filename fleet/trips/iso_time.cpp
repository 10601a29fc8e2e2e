/*
 * Turns trip timestamps into milliseconds since 1970 in UTC and back. The ISO parser is a chain of
 * small readers sharing one cursor, `at`: each takes its piece from the front and moves the cursor
 * past it, so they must run in the order the text is written. The pieces are then range-checked
 * and added up in integers. The looser parser tries ISO first and falls back to a plain count of
 * seconds. Bad text gives nullopt, not an exception.
 */
#include "fleet/trips/iso_time.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include <fmt/core.h>

namespace fleet {

namespace {

constexpr int64_t MS_PER_S = 1000;
constexpr int64_t MS_PER_MINUTE = 60 * MS_PER_S;
constexpr int64_t MS_PER_HOUR = 60 * MS_PER_MINUTE;
constexpr int64_t MS_PER_DAY = 24 * MS_PER_HOUR;

// Reads exactly `digits` decimal digits at `at`, moving past them.
bool read_fixed(std::string_view text, size_t& at, size_t digits, int& value) {
    if (at + digits > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const char c = text[at + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    at += digits;
    return true;
}

// A mismatch leaves `at` alone, which lets callers try one character after another or treat one as
// optional.
bool expect(std::string_view text, size_t& at, char wanted) {
    if (at < text.size() && text[at] == wanted) {
        ++at;
        return true;
    }
    return false;
}

// The date, YYYY-MM-DD; whether it is a real day is asked later.
std::optional<std::chrono::year_month_day> read_date(std::string_view text, size_t& at) {
    int year = 0;
    int month = 0;
    int day = 0;
    if (!read_fixed(text, at, 4, year) || !expect(text, at, '-') || !read_fixed(text, at, 2, month) ||
        !expect(text, at, '-') || !read_fixed(text, at, 2, day)) {
        return std::nullopt;
    }
    return std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                       std::chrono::day{static_cast<unsigned>(day)}};
}

struct clock_time {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The time of day, HH:MM:SS, not yet checked for range.
std::optional<clock_time> read_clock(std::string_view text, size_t& at) {
    clock_time read;
    if (!read_fixed(text, at, 2, read.hour) || !expect(text, at, ':') || !read_fixed(text, at, 2, read.minute) ||
        !expect(text, at, ':') || !read_fixed(text, at, 2, read.second)) {
        return std::nullopt;
    }
    return read;
}

// A decimal fraction of the second after '.' or ',', in whole milliseconds; none is 0.
std::optional<int64_t> read_fraction_ms(std::string_view text, size_t& at) {
    int64_t fraction_ms = 0;
    if (expect(text, at, '.') || expect(text, at, ',')) {
        // The first digit is worth 100 ms, the next 10, then 1. After that integer division makes
        // the scale 0, so further digits are consumed but add nothing: ".25" gives 200 + 50 = 250,
        // and ".1239" gives 123.
        int64_t scale = 100;
        const size_t first = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            fraction_ms += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        // A '.' or ',' must be followed by at least one digit.
        if (at == first) {
            return std::nullopt;
        }
    }
    return fraction_ms;
}

// Z, +HH:MM, -HH:MM, +HHMM or nothing (taken as UTC), as milliseconds ahead of UTC.
std::optional<int64_t> read_offset_ms(std::string_view text, size_t& at) {
    if (expect(text, at, 'Z')) {
        return 0;
    }
    // Any other character also counts as no offset and is left unread; parse_iso_time_ms then
    // rejects the text because the cursor is not at its end.
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) {
        return 0;
    }
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offset_hours = 0;
    int offset_minutes = 0;
    if (!read_fixed(text, at, 2, offset_hours)) {
        return std::nullopt;
    }
    // The result is ignored on purpose: the colon is optional, so "+02:00" and "+0200" read alike.
    expect(text, at, ':');
    if (!read_fixed(text, at, 2, offset_minutes) || offset_hours > 23 || offset_minutes > 59) {
        return std::nullopt;
    }
    // The sign covers hours and minutes together: "-03:30" is -(10,800,000 + 1,800,000) =
    // -12,600,000.
    return sign * (offset_hours * MS_PER_HOUR + offset_minutes * MS_PER_MINUTE);
}

}  // namespace

std::optional<int64_t> parse_iso_time_ms(std::string_view text) {
    size_t at = 0;
    const std::optional<std::chrono::year_month_day> date = read_date(text, at);
    if (!date) {
        return std::nullopt;
    }
    if (!expect(text, at, 'T') && !expect(text, at, ' ')) {
        return std::nullopt;
    }
    const std::optional<clock_time> clock = read_clock(text, at);
    if (!clock) {
        return std::nullopt;
    }
    // A leap second (:60) is not a time a trip can be recorded at here.
    if (!date->ok() || clock->hour > 23 || clock->minute > 59 || clock->second > 59) {
        return std::nullopt;
    }
    const std::optional<int64_t> fraction_ms = read_fraction_ms(text, at);
    if (!fraction_ms) {
        return std::nullopt;
    }
    const std::optional<int64_t> offset_ms = read_offset_ms(text, at);
    if (!offset_ms || at != text.size()) {
        return std::nullopt;
    }
    // The offset is how far local time runs ahead of UTC, so it is subtracted: 07:30:05+02:00
    // becomes 05:30:05Z.
    const int64_t days = std::chrono::sys_days{*date}.time_since_epoch().count();
    return days * MS_PER_DAY + clock->hour * MS_PER_HOUR + clock->minute * MS_PER_MINUTE + clock->second * MS_PER_S +
           *fraction_ms - *offset_ms;
}

std::optional<int64_t> parse_time_ms(std::string_view text) {
    if (auto iso = parse_iso_time_ms(text)) {
        return iso;
    }
    double seconds = 0.0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character it can't use, so `stop` must equal `end` for the
    // whole text to be a number. It also accepts "inf" and "nan", hence the isfinite test. The
    // size limit keeps the product with 1000 well inside int64_t for llround.
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    // Ten thousand years either side of 1970 is far more than any trip needs.
    if (text.empty() || error != std::errc{} || stop != end || !std::isfinite(seconds) ||
        std::fabs(seconds) > 3.2e11) {
        return std::nullopt;
    }
    return static_cast<int64_t>(std::llround(seconds * 1000.0));
}

std::string format_time_ms(int64_t time_ms) {
    // Division truncates towards zero, so times before 1970 are rounded down by hand to keep
    // `in_day` from 0 to MS_PER_DAY - 1. For -1 this gives day -1 and 86,399,999 ms into it:
    // 1969-12-31T23:59:59.999Z.
    const int64_t days = time_ms >= 0 ? time_ms / MS_PER_DAY : -((-time_ms + MS_PER_DAY - 1) / MS_PER_DAY);
    const int64_t in_day = time_ms - days * MS_PER_DAY;
    const std::chrono::year_month_day date{std::chrono::sys_days{std::chrono::days{days}}};
    const int64_t ms = in_day % MS_PER_S;
    std::string text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                   static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                   in_day / MS_PER_HOUR, in_day / MS_PER_MINUTE % 60, in_day / MS_PER_S % 60);
    if (ms != 0) {
        text += fmt::format(".{:03}", ms);
    }
    text += 'Z';
    return text;
}

}  // namespace fleet
