// The zones as a ride sees them: every bound of every rectangle, the gaps,
// fixes that are not numbers; then the limits and the ramp into them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ride.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

enum class zone { outside, no_drive, no_parking, reduced_speed };

// What a host sees of the zone a fix lies in, from eight cycles at that fix:
// unlocked in cycle 1 at a throttle of 5 counts, so light that the first cycle
// already reaches the zone's target, then a press at rest in cycle 8.
struct zone_effect {
    uint32_t first_motor;  // 5 under the limit 10.0, 2 under 4.0, 0 where riding is barred
    bool locks;            // the press locks rather than being refused
    bool operator==(const zone_effect&) const = default;
    friend void PrintTo(const zone_effect& e, std::ostream* out) {
        *out << "motor " << e.first_motor << (e.locks ? ", locks" : ", refuses to lock");
    }
};

zone_effect effect_of(zone z) {
    switch (z) {
        case zone::no_drive: return {.first_motor = 0, .locks = true};
        case zone::no_parking: return {.first_motor = 5, .locks = false};
        case zone::reduced_speed: return {.first_motor = 2, .locks = true};
        case zone::outside: break;
    }
    return {.first_motor = 5, .locks = true};
}

zone_effect effect_at(double latitude, double longitude) {
    vq_test::steady_ride inputs;
    inputs.throttle = 5;
    inputs.latitude = latitude;
    inputs.longitude = longitude;
    inputs.presses = {1, 8};
    auto host = vq_test::ride(inputs, 8);
    return {.first_motor = host->motor_values().front(), .locks = host->lamps(8).locked == 1};
}

struct zone_case {
    const char* name;
    double latitude, longitude;
    zone expected;
    friend void PrintTo(const zone_case& c, std::ostream* out) { *out << c.name; }
};

class ClassifyZone : public testing::TestWithParam<zone_case> {};

// Bounds are inside; a fix just past one (1e-7 degrees) is not.
TEST_P(ClassifyZone, PutsTheFixInTheRightZone) {
    const zone_case& c = GetParam();
    EXPECT_EQ(effect_at(c.latitude, c.longitude), effect_of(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, ClassifyZone,
    testing::Values(
        zone_case{"origin", 0.0, 0.0, zone::outside},
        zone_case{"no_drive_inside", 38.895, -77.036, zone::no_drive},
        zone_case{"no_drive_south_west_corner", 38.892161, -77.039366, zone::no_drive},
        zone_case{"no_drive_north_east_corner", 38.900148, -77.033729, zone::no_drive},
        zone_case{"no_drive_just_north", 38.9001481, -77.036, zone::outside},
        zone_case{"no_drive_just_east", 38.895, -77.0337289, zone::outside},
        zone_case{"no_drive_just_south", 38.8921609, -77.036, zone::outside},
        zone_case{"no_drive_just_west", 38.895, -77.0393661, zone::outside},
        zone_case{"gap_between_no_drive_and_no_parking", 38.892100, -77.036, zone::outside},
        zone_case{"no_parking_north_bound", 38.892007, -77.036, zone::no_parking},
        zone_case{"no_parking_south_bound", 38.887693, -77.006244, zone::no_parking},
        zone_case{"no_parking_west_bound", 38.890, -77.051966, zone::no_parking},
        zone_case{"no_parking_just_west", 38.890, -77.0519661, zone::outside},
        zone_case{"no_parking_just_north", 38.8920071, -77.036, zone::outside},
        zone_case{"no_parking_just_south", 38.8876929, -77.030, zone::outside},
        zone_case{"no_parking_just_east", 38.890, -77.0062439, zone::outside},
        zone_case{"gap_between_reduced_and_no_parking", 38.887, -77.040, zone::outside},
        zone_case{"reduced_north_bound", 38.886942, -77.040, zone::reduced_speed},
        zone_case{"reduced_south_west_corner", 38.874916, -77.050402, zone::reduced_speed},
        zone_case{"reduced_east_bound", 38.880, -77.033965, zone::reduced_speed},
        zone_case{"reduced_just_east", 38.880, -77.0339649, zone::outside},
        zone_case{"reduced_just_south", 38.8749159, -77.040, zone::outside},
        zone_case{"reduced_just_north", 38.8869421, -77.040, zone::outside},
        zone_case{"reduced_just_west", 38.880, -77.0504021, zone::outside},
        zone_case{"nan_latitude", NaN, -77.036, zone::outside},
        zone_case{"nan_longitude", 38.895, NaN, zone::outside},
        zone_case{"infinite", INF, -INF, zone::outside}),
    vq_test::case_name<zone_case>);

// Through the host: unlocked at full throttle from rest in cycle 1.
std::unique_ptr<hostkit::recording_host> full_throttle_at(double latitude, double longitude, uint64_t cycles) {
    vq_test::steady_ride inputs;
    inputs.throttle = vq_test::FULL_SCALE;
    inputs.latitude = latitude;
    inputs.longitude = longitude;
    inputs.presses = {1};
    return vq_test::ride(inputs, cycles);
}

TEST(ZoneRide, ReducedSpeedZoneRampsToExactly4In200Cycles) {
    auto host = full_throttle_at(vq_test::REDUCED_LAT, vq_test::REDUCED_LON, 260);
    const std::vector<uint32_t> motor = host->motor_values();
    EXPECT_LT(motor[198], 1638U);
    EXPECT_EQ(motor[199], 1638U);
    EXPECT_EQ(motor.back(), 1638U);
    EXPECT_EQ(host->display_text(260), "Speed: 4.0\r\nBattery: 100.0%");
}

TEST(ZoneRide, NoDriveZoneAndANonNumberFix) {
    auto blocked = full_throttle_at(vq_test::NO_DRIVE_LAT, vq_test::NO_DRIVE_LON, 5);
    EXPECT_EQ(blocked->motor_values(), std::vector<uint32_t>(5, 0));
    // A fix whose longitude is not a number lies in no zone: full speed allowed.
    auto unknown = full_throttle_at(vq_test::NO_DRIVE_LAT, NaN, 5);
    EXPECT_EQ(unknown->motor_values().back(), 40U);  // 0.10
}

TEST(ZoneRide, EnteringZonesSlowsTheVehicleAlongTheRamp) {
    // Full speed outside, then the reduced zone from cycle 600, then no-drive from 1000.
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            in.throttle = vq_test::FULL_SCALE;
            in.button = n == 1 ? 1 : 0;
            if (n >= 1000) {
                in.position = hostkit::encode_position(vq_test::NO_DRIVE_LAT, vq_test::NO_DRIVE_LON);
            } else if (n >= 600) {
                in.position = hostkit::encode_position(vq_test::REDUCED_LAT, vq_test::REDUCED_LON);
            } else {
                in.position = hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
            }
            return in;
        },
        1300);
    const std::vector<uint32_t> motor = host->motor_values();
    EXPECT_EQ(motor[598], 4095U);
    EXPECT_EQ(motor[599], 4086U);  // 9.98
    EXPECT_EQ(motor[899], 1638U);  // 300 steps down to 4.0
    EXPECT_EQ(motor[999], 1629U);  // 3.98
    EXPECT_EQ(motor[1250], 0U);    // 200 steps down to 0
}

TEST(ZoneRide, AllZeroReplyIsTheOriginOutsideEveryZone) {
    vq_test::steady_ride inputs;
    inputs.latitude = 0.0;
    inputs.longitude = 0.0;
    inputs.presses = {1, 10};
    auto host = vq_test::ride(inputs, 10);
    EXPECT_EQ(host->lamps(10), (hostkit::lamp_levels{.unlocked = 0, .locked = 1}));
}

}  // namespace
