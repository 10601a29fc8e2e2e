// The three geofenced rectangles and the speed limit each one imposes.
#ifndef VQ_RIDE_ZONES_H
#define VQ_RIDE_ZONES_H

#include <cstdint>

// Zone number of a fix, as a zone_number. Rectangles include their bounds and
// are tested in zone order; a coordinate that is not a number is in no zone.
int32_t classify_zone(double latitude, double longitude);

// Speed limit of a zone, in display units.
double zone_speed_limit(int32_t zone);

#endif
