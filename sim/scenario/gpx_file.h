// Routes and timed fixes from GPX files, as map tools and position
// receivers write them. Mistakes are reported as "file:line:column: what".
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "sim/scenario/scenario.h"

namespace vqsim {

class gpx_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The points of the file's first track (its segments one after another), or,
// without a track, of its first route. Throws gpx_error.
std::vector<geo_point> read_gpx_route(const std::filesystem::path& path);
// The points of the file's first track with their times, as seconds from the
// first point's. Every point needs a time, and time may not go backwards.
std::vector<timed_fix> read_gpx_fixes(const std::filesystem::path& path);

}  // namespace vqsim
