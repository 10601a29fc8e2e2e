/*
 * Maps a coordinate to a zone number by testing it against a fixed table of rectangles, and maps a
 * zone number to a speed limit. The two functions share no state; the number from classify_zone is
 * what zone_speed_limit takes. The first matching row wins, so the row order would decide between
 * overlapping rectangles.
 */
#include "control/ride_zones.h"

#include "control/controller_state.h"

namespace {

// Bounds in degrees, all inclusive.
struct zone_rectangle {
    int32_t zone;
    double latitude_from;
    double latitude_to;
    double longitude_from;
    double longitude_to;
};

constexpr zone_rectangle ZONE_RECTANGLES[] = {
    {ZONE_NO_DRIVE, 38.892161, 38.900148, -77.039366, -77.033729},
    {ZONE_NO_PARKING, 38.887693, 38.892007, -77.051966, -77.006244},
    {ZONE_REDUCED_SPEED, 38.874916, 38.886942, -77.050402, -77.033965},
};

constexpr double LIMIT_NO_DRIVE = 0.0;
constexpr double LIMIT_REDUCED_SPEED = 4.0;
constexpr double LIMIT_DEFAULT = 10.0;

// Plain ordered comparisons, so NaN is inside nothing.
bool contains(const zone_rectangle& r, double latitude, double longitude) {
    return latitude >= r.latitude_from && latitude <= r.latitude_to && longitude >= r.longitude_from &&
           longitude <= r.longitude_to;
}

}  // namespace

int32_t classify_zone(double latitude, double longitude) {
    for (const zone_rectangle& r : ZONE_RECTANGLES) {
        if (contains(r, latitude, longitude)) {
            return r.zone;
        }
    }
    return ZONE_NONE;
}

double zone_speed_limit(int32_t zone) {
    if (zone == ZONE_REDUCED_SPEED) {
        return LIMIT_REDUCED_SPEED;
    }
    if (zone == ZONE_NO_DRIVE) {
        return LIMIT_NO_DRIVE;
    }
    // Numbers without a case above, ZONE_NO_PARKING and ZONE_NONE among them, get the default of
    // 10.0.
    return LIMIT_DEFAULT;
}
