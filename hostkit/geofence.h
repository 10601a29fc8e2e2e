// The zones as the host side knows them, independently of the controller:
// for the simulator's maps and events and for the checks of the rules.
#pragma once

#include <vector>

namespace hostkit {

// One latitude/longitude rectangle of the geofence, bounds inclusive.
struct zone_box {
    int zone;           // 1 no-drive, 2 no-parking, 3 reduced speed
    const char* name;   // "no-drive", "no-parking", "reduced-speed"
    double speed_limit; // as the controller applies it
    double latitude_from, latitude_to, longitude_from, longitude_to;
};

const std::vector<zone_box>& geofence();
// Zone number of a point (0: none), by the same inclusive rule.
int zone_at(double latitude, double longitude);
const char* zone_name(int zone);  // "none" for 0

}  // namespace hostkit
