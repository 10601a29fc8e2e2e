// The zones' effect on a ride: the limits, the ramp into them, odd fixes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ride.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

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
