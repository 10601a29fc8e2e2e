#include "sim/ride_record.h"

namespace vqsim {

const std::vector<zone_box>& geofence() {
    static const std::vector<zone_box> zones = {
        {1, "no-drive", 0.0, 38.892161, 38.900148, -77.039366, -77.033729},
        {2, "no-parking", 10.0, 38.887693, 38.892007, -77.051966, -77.006244},
        {3, "reduced-speed", 4.0, 38.874916, 38.886942, -77.050402, -77.033965},
    };
    return zones;
}

int zone_at(double latitude, double longitude) {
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

const char* event_kind_name(event_kind kind) {
    switch (kind) {
        case event_kind::display: return "display";
        case event_kind::lamps: return "lamps";
        case event_kind::zone_entry: return "zone-entry";
        case event_kind::zone_exit: return "zone-exit";
        case event_kind::press: return "press";
        case event_kind::lock: return "lock";
        case event_kind::unlock: return "unlock";
        case event_kind::refusal: return "refusal";
        case event_kind::alert: return "alert";
        case event_kind::fault: return "fault";
        case event_kind::display_overflow: return "display-overflow";
        case event_kind::expectation: return "expectation";
    }
    return "unknown";
}

int ride_summary::passed() const {
    int count = 0;
    for (const expectation_result& result : expectations) {
        count += result.passed ? 1 : 0;
    }
    return count;
}

int ride_summary::failed() const { return static_cast<int>(expectations.size()) - passed(); }

}  // namespace vqsim
