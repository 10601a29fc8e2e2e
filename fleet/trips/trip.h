// A recorded trip: where the rider went and when, as the fleet's data has it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fleet {

struct trip_point {
    int64_t time_ms = 0;     // milliseconds since 1970-01-01T00:00:00Z
    double latitude = 0.0;   // degrees north
    double longitude = 0.0;  // degrees east
};

// Where a trip or a problem came from, for messages: "trips.csv:12".
struct source_place {
    std::string file;
    uint64_t line = 0;
    [[nodiscard]] std::string text() const { return file + ":" + std::to_string(line); }
};

struct trip {
    std::string id;
    source_place source;             // the trip's first line
    std::vector<trip_point> points;  // in time order, at least MIN_POINTS
};

// A trip that could not be read, with the first problem found in it.
struct bad_trip {
    std::string id;      // empty when not even the id could be read
    source_place where;  // the line of the problem
    std::string reason;
};

constexpr size_t MIN_POINTS = 2;

// What every reader requires of the next point of a trip: coordinates on the
// globe and a time not before the point before it. Returns the problem, or "".
// A coordinate as trip files write it: a plain decimal number, nothing around it.
std::optional<double> parse_degrees(std::string_view text);

std::string point_problem(const trip& so_far, const trip_point& next);

}  // namespace fleet
