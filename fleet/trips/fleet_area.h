// The area the fleet rides in: the geofence's zones with about half a
// kilometre around them. Generated trips stay inside it, and the report's
// map and its grid of places cover it.
#pragma once

namespace fleet {

struct area_bounds {
    double south, north, west, east;  // degrees
    [[nodiscard]] bool contains(double latitude, double longitude) const {
        return latitude >= south && latitude <= north && longitude >= west && longitude <= east;
    }
};

const area_bounds& fleet_area();

}  // namespace fleet
