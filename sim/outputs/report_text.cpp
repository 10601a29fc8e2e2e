/*
 * Turns raw text, durations and axis ranges into the strings and tick values the report prints. A
 * time axis is built first and then asked for its labels and title, which follow the clock flag
 * and the ticks set while building. Durations and clock labels share one rounding routine, so they
 * agree.
 */
#include "sim/outputs/report_text.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace vqsim::report {

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20; as
        // unsigned, UTF-8 text passes through unchanged.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default:
                if (byte < 0x20 || byte == 0x7f) {
                    out += fmt::format("\\x{:02X}", byte);
                } else {
                    out += c;
                }
        }
    }
    return out;
}

namespace {
std::string clock_text(double seconds) {
    // Rounding comes before the split into fields, so 59.6 gives 1:00 and not 0:60.
    const auto whole = static_cast<long long>(std::floor(seconds + 0.5));
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 % 60;
    const long long secs = whole % 60;
    return hours > 0 ? fmt::format("{}:{:02}:{:02}", hours, minutes, secs) : fmt::format("{}:{:02}", minutes, secs);
}
}  // namespace

std::string duration_text(double seconds) {
    if (!std::isfinite(seconds)) {
        return "?";
    }
    if (seconds < 60.0) {
        return fmt::format("{:.1f} s", seconds);
    }
    return fmt::format("{:.1f} s ({})", seconds, clock_text(seconds));
}

double nice_step(double range, int wanted) {
    if (!(range > 0.0) || !std::isfinite(range) || wanted < 1) {
        return 1.0;
    }
    const double rough = range / wanted;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // The first factor to reach the rough step wins, so the range gets at most `wanted` parts: 30
    // in 8 is 3.75, hence 5, while a rough 7 gets 10.
    for (double factor : {1.0, 2.0, 5.0}) {
        if (factor * power >= rough) {
            return factor * power;
        }
    }
    return 10.0 * power;
}

time_axis make_time_axis(double end_s, int wanted) {
    time_axis axis;
    double step = nice_step(end_s, wanted);
    if (end_s > 120.0) {
        // Past two minutes, ticks fall on round parts of minutes and hours and read as a clock.
        constexpr std::array<double, 18> CLOCK_STEPS = {10,   15,   20,   30,    60,    120,   300,   600,   900,
                                                        1200, 1800, 3600, 7200, 10800, 14400, 21600, 43200, 86400};
        // A day per tick is the fallback when no candidate fits. For 600 s and 8 wanted, 60 would
        // give 10 parts, so 120 is taken.
        step = CLOCK_STEPS.back();
        for (double candidate : CLOCK_STEPS) {
            if (end_s / candidate <= wanted) {
                step = candidate;
                break;
            }
        }
        axis.clock_labels = true;
    }
    // Each tick from its index, not by adding steps up: the sum drifts.
    for (size_t i = 0; static_cast<double>(i) * step <= end_s + step * 1e-9; ++i) {
        axis.ticks.push_back(static_cast<double>(i) * step);
    }
    return axis;
}

std::string time_axis::label(double seconds) const {
    return clock_labels ? clock_text(seconds) : fmt::format("{:g}", seconds);
}

std::string time_axis::title() const {
    if (!clock_labels) {
        return "ride time (s)";
    }
    // Judged by the last tick, not the ride's end, so the title matches the labels drawn.
    return !ticks.empty() && ticks.back() >= 3600.0 ? "ride time (h:mm:ss)" : "ride time (min:s)";
}

}  // namespace vqsim::report
