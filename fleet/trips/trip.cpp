/*
 * Parses a coordinate and checks a trip's next point against the range of the globe and the point
 * before it, reporting the first problem as text.
 */
#include "fleet/trips/trip.h"

#include <charconv>
#include <cmath>

#include <fmt/core.h>

#include "fleet/trips/iso_time.h"

namespace fleet {

std::optional<double> parse_degrees(std::string_view text) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return value;
}

std::string point_problem(const trip& so_far, const trip_point& next) {
    // parse_degrees lets "nan" and "inf" through, and NaN passes both range comparisons, so
    // finiteness is tested separately.
    if (!std::isfinite(next.latitude) || next.latitude < -90.0 || next.latitude > 90.0) {
        return fmt::format("latitude {} is not between -90 and 90", next.latitude);
    }
    if (!std::isfinite(next.longitude) || next.longitude < -180.0 || next.longitude > 180.0) {
        return fmt::format("longitude {} is not between -180 and 180", next.longitude);
    }
    // Equal times are accepted; a trip's first point has nothing to be compared with.
    if (!so_far.points.empty() && next.time_ms < so_far.points.back().time_ms) {
        return fmt::format("time {} is before the point before it ({})", format_time_ms(next.time_ms),
                           format_time_ms(so_far.points.back().time_ms));
    }
    return {};
}

}  // namespace fleet
