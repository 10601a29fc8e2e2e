/*
 * Computes one rectangle enclosing the geofence's boxes plus a margin, on the first call to
 * fleet_area(), and hands out a reference to that same object from then on.
 */
#include "fleet/trips/fleet_area.h"

#include <algorithm>

#include "hostkit/vehicle_facts.h"

namespace fleet {

namespace {
constexpr double MARGIN_LATITUDE = 0.005;   // about 560 m
constexpr double MARGIN_LONGITUDE = 0.006;  // about 520 m at these latitudes

area_bounds around_the_zones() {
    // Starts inside out, south at 90 and north at -90, so the first box replaces all four sides.
    area_bounds bounds{90.0, -90.0, 180.0, -180.0};
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        bounds.south = std::min(bounds.south, box.latitude_from);
        bounds.north = std::max(bounds.north, box.latitude_to);
        bounds.west = std::min(bounds.west, box.longitude_from);
        bounds.east = std::max(bounds.east, box.longitude_to);
    }
    return {bounds.south - MARGIN_LATITUDE, bounds.north + MARGIN_LATITUDE, bounds.west - MARGIN_LONGITUDE,
            bounds.east + MARGIN_LONGITUDE};
}
}  // namespace

const area_bounds& fleet_area() {
    static const area_bounds area = around_the_zones();
    return area;
}

}  // namespace fleet
