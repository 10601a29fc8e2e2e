/*
 * Answers zone lookups by scanning one fixed table, which the point test and the name lookup
 * share.
 */
#include "hostkit/geofence.h"

namespace hostkit {

const std::vector<zone_box>& geofence() {
    static const std::vector<zone_box> zones = {
        {1, "no-drive", 0.0, 38.892161, 38.900148, -77.039366, -77.033729},
        {2, "no-parking", 10.0, 38.887693, 38.892007, -77.051966, -77.006244},
        {3, "reduced-speed", 4.0, 38.874916, 38.886942, -77.050402, -77.033965},
    };
    return zones;
}

int zone_at(double latitude, double longitude) {
    // The first matching box wins. Latitude 38.89, longitude -77.03 lies within both ranges of the
    // second row and gives 2; a NaN fails the comparisons and gives 0.
    for (const zone_box& box : geofence()) {
        if (latitude >= box.latitude_from && latitude <= box.latitude_to && longitude >= box.longitude_from &&
            longitude <= box.longitude_to) {
            return box.zone;
        }
    }
    return 0;
}

const char* zone_name(int zone) {
    for (const zone_box& box : geofence()) {
        if (box.zone == zone) {
            return box.name;
        }
    }
    return "none";
}

}  // namespace hostkit
