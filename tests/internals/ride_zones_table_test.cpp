// Each zone's limit, from the controller's own table. This links the
// controller's objects instead of loading the library; the rectangles' bounds
// are judged through the host, by what a ride at each fix does
// (tests/ride_zones_test.cpp). It has an executable of its own so that every
// other controller test sees only what a host sees.
#include <gtest/gtest.h>

#include "control/controller_state.h"
#include "control/ride_zones.h"

namespace {

TEST(ZoneSpeedLimit, EachZoneHasItsLimit) {
    EXPECT_EQ(zone_speed_limit(ZONE_NONE), 10.0);
    EXPECT_EQ(zone_speed_limit(ZONE_NO_DRIVE), 0.0);
    EXPECT_EQ(zone_speed_limit(ZONE_NO_PARKING), 10.0);
    EXPECT_EQ(zone_speed_limit(ZONE_REDUCED_SPEED), 4.0);
}

}  // namespace
