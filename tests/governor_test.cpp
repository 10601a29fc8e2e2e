// The speed ramp, the motor output and the throttle's ceiling.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ride.h"

namespace {

using vq_test::FULL_SCALE;

TEST(Governor, FullThrottleReachesTenExactlyInThe501stCycleAndFallsBackIn501) {
    vq_test::steady_ride up = vq_test::unlocked_ride(FULL_SCALE);
    auto script = [up](uint64_t n) {
        hostkit::cycle_input in = up(n);
        if (n > 501) {
            in.throttle = 0;
        }
        return in;
    };
    auto host = vq_test::ride(script, 1002);
    const std::vector<uint32_t> motor = host->motor_values();

    EXPECT_EQ(motor[0], 8U);        // 0.02
    EXPECT_EQ(motor[49], 409U);     // just above 1.0
    EXPECT_EQ(motor[249], 2047U);   // 5.0
    EXPECT_LT(motor[499], 4095U);   // 500 steps stay just under 10.0
    EXPECT_EQ(motor[500], 4095U);   // the 501st lands on the target
    EXPECT_EQ(host->display_text(501), "Speed: 10.0\r\nBattery: 100.0%");
    EXPECT_EQ(host->display_text(500), "Speed: 10.0\r\nBattery: 100.0%");
    EXPECT_EQ(motor[501], 4086U);   // 9.98 on the way down
    EXPECT_EQ(motor[1001], 0U);
    EXPECT_EQ(host->display_text(1002), "Speed: 0.0\r\nBattery: 100.0%");
}

TEST(Governor, LockingRampsTheSpeedDownRatherThanStopping) {
    vq_test::steady_ride inputs = vq_test::unlocked_ride(FULL_SCALE);
    inputs.presses = {1, 40};  // locks at 0.78, below the locking bound
    auto host = vq_test::ride(inputs, 90);
    const std::vector<uint32_t> motor = host->motor_values();
    EXPECT_EQ(host->lamps(40), (hostkit::lamp_levels{.unlocked = 0, .locked = 1}));
    EXPECT_EQ(motor[38], 319U);  // 0.78 in cycle 39
    EXPECT_EQ(motor[39], 311U);  // one step down in the locking cycle
    EXPECT_EQ(motor[78], 0U);
}

// Counts above full scale must not command more than the zone allows.
struct over_range_case {
    const char* name;
    uint32_t throttle;
    double latitude, longitude;
    uint32_t ceiling;  // highest motor value allowed
    friend void PrintTo(const over_range_case& c, std::ostream* out) { *out << c.name; }
};

class ThrottleAboveFullScale : public testing::TestWithParam<over_range_case> {};

TEST_P(ThrottleAboveFullScale, NeverCommandsMoreThanTheZoneLimit) {
    const over_range_case& c = GetParam();
    vq_test::steady_ride inputs = vq_test::unlocked_ride(c.throttle);
    inputs.latitude = c.latitude;
    inputs.longitude = c.longitude;
    auto host = vq_test::ride(inputs, 620);
    const std::vector<uint32_t> motor = host->motor_values();
    EXPECT_EQ(*std::max_element(motor.begin(), motor.end()), c.ceiling);
    EXPECT_EQ(motor.back(), c.ceiling);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, ThrottleAboveFullScale,
    testing::Values(
        over_range_case{"just_above", 4096, vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON, 4095},
        over_range_case{"double", 8190, vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON, 4095},
        over_range_case{"largest", std::numeric_limits<uint32_t>::max(), vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON,
                        4095},
        over_range_case{"largest_reduced", std::numeric_limits<uint32_t>::max(), vq_test::REDUCED_LAT,
                        vq_test::REDUCED_LON, 1638}),
    vq_test::case_name<over_range_case>);

}  // namespace
