// The controller's zone table itself: bounds, gaps and non-numbers, and each
// zone's limit. These link the controller's objects instead of loading the
// library: they pin every edge of the table case by case, which through the
// host would take a ride per case and could only show the limit, not the
// zone. They have an executable of their own so that every other controller
// test sees only what a host sees.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "control/controller_state.h"
#include "control/ride_zones.h"
#include "ride.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct zone_case {
    const char* name;
    double latitude, longitude;
    int32_t zone;
    friend void PrintTo(const zone_case& c, std::ostream* out) { *out << c.name; }
};

class ClassifyZone : public testing::TestWithParam<zone_case> {};

TEST_P(ClassifyZone, PutsTheFixInTheRightZone) {
    const zone_case& c = GetParam();
    EXPECT_EQ(classify_zone(c.latitude, c.longitude), c.zone);
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, ClassifyZone,
    testing::Values(
        zone_case{"origin", 0.0, 0.0, ZONE_NONE},
        zone_case{"no_drive_inside", 38.895, -77.036, ZONE_NO_DRIVE},
        zone_case{"no_drive_south_west_corner", 38.892161, -77.039366, ZONE_NO_DRIVE},
        zone_case{"no_drive_north_east_corner", 38.900148, -77.033729, ZONE_NO_DRIVE},
        zone_case{"no_drive_just_north", 38.9001481, -77.036, ZONE_NONE},
        zone_case{"no_drive_just_east", 38.895, -77.0337289, ZONE_NONE},
        zone_case{"gap_between_no_drive_and_no_parking", 38.892100, -77.036, ZONE_NONE},
        zone_case{"no_parking_north_bound", 38.892007, -77.036, ZONE_NO_PARKING},
        zone_case{"no_parking_south_bound", 38.887693, -77.006244, ZONE_NO_PARKING},
        zone_case{"no_parking_west_bound", 38.890, -77.051966, ZONE_NO_PARKING},
        zone_case{"no_parking_just_west", 38.890, -77.0519661, ZONE_NONE},
        zone_case{"gap_between_reduced_and_no_parking", 38.887, -77.040, ZONE_NONE},
        zone_case{"reduced_north_bound", 38.886942, -77.040, ZONE_REDUCED_SPEED},
        zone_case{"reduced_south_west_corner", 38.874916, -77.050402, ZONE_REDUCED_SPEED},
        zone_case{"reduced_east_bound", 38.880, -77.033965, ZONE_REDUCED_SPEED},
        zone_case{"reduced_just_east", 38.880, -77.0339649, ZONE_NONE},
        zone_case{"reduced_just_south", 38.8749159, -77.040, ZONE_NONE},
        zone_case{"nan_latitude", NaN, -77.036, ZONE_NONE},
        zone_case{"nan_longitude", 38.895, NaN, ZONE_NONE},
        zone_case{"infinite", INF, -INF, ZONE_NONE}),
    vq_test::case_name<zone_case>);

TEST(ZoneSpeedLimit, EachZoneHasItsLimit) {
    EXPECT_EQ(zone_speed_limit(ZONE_NONE), 10.0);
    EXPECT_EQ(zone_speed_limit(ZONE_NO_DRIVE), 0.0);
    EXPECT_EQ(zone_speed_limit(ZONE_NO_PARKING), 10.0);
    EXPECT_EQ(zone_speed_limit(ZONE_REDUCED_SPEED), 4.0);
}

}  // namespace
