// Distances on the ground between two positions, flat-earth: the rides span
// a few kilometres, where the error is far below a metre.
#pragma once

#include <cmath>
#include <numbers>

#include "hostkit/vehicle_facts.h"

namespace vqsim {

// Metres per degree of latitude (and of longitude on the equator).
constexpr double METRES_PER_DEGREE = 111319.49;

// Not a number when either position is not one.
inline double ground_distance_m(const hostkit::geo_point& from, const hostkit::geo_point& to) {
    const double mid_latitude = (from.latitude + to.latitude) / 2.0 * (std::numbers::pi / 180.0);
    const double north = (to.latitude - from.latitude) * METRES_PER_DEGREE;
    const double east = (to.longitude - from.longitude) * METRES_PER_DEGREE * std::cos(mid_latitude);
    return std::hypot(north, east);
}

}  // namespace vqsim
