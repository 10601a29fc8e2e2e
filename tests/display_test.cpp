// The dashboard as the display receives it: the same bytes as
// snprintf("Speed: %3.1f\r\nBattery: %3.1f%%") into a 34-byte buffer gave.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>

#include "ride.h"

namespace {

using vq_test::FULL_SCALE;

// What the C library writes for the dashboard, cut after 33 characters.
std::string printf_dashboard(double speed, double charge) {
    char text[34];
    (void)snprintf(text, sizeof text, "Speed: %3.1f\r\nBattery: %3.1f%%", speed, charge);
    return text;
}

double charge_of(uint32_t count) { return static_cast<double>(count) / 4095.0 * 100.0; }

struct dashboard_case {
    const char* name;
    uint32_t battery;
    std::string at_rest;        // the first cycle, locked at speed 0.0
    std::string at_full_speed;  // cycle 501, at 10.0
    friend void PrintTo(const dashboard_case& c, std::ostream* out) { *out << c.name; }
};

class Dashboard : public testing::TestWithParam<dashboard_case> {};

// Unlocked in cycle 2 at full throttle: 10.0 in cycle 502.
TEST_P(Dashboard, ShowsBothValuesWithOneDecimalCutAfter33Characters) {
    const dashboard_case& c = GetParam();
    vq_test::steady_ride inputs;
    inputs.throttle = FULL_SCALE;
    inputs.battery = c.battery;
    inputs.presses = {2};
    auto host = vq_test::ride(inputs, 502);
    EXPECT_EQ(host->display_text(1), c.at_rest);
    EXPECT_EQ(host->display_text(502), c.at_full_speed);
    EXPECT_EQ(host->display_text(1), printf_dashboard(0.0, charge_of(c.battery)));
    EXPECT_EQ(host->display_text(502), printf_dashboard(10.0, charge_of(c.battery)));
}

INSTANTIATE_TEST_SUITE_P(
    Charges, Dashboard,
    testing::Values(
        dashboard_case{"empty", 0, "Speed: 0.0\r\nBattery: 0.0%", "Speed: 10.0\r\nBattery: 0.0%"},
        dashboard_case{"full", 4095, "Speed: 0.0\r\nBattery: 100.0%", "Speed: 10.0\r\nBattery: 100.0%"},
        // 55.506: wider than three characters, so no padding.
        dashboard_case{"wider_than_three", 2273, "Speed: 0.0\r\nBattery: 55.5%", "Speed: 10.0\r\nBattery: 55.5%"},
        // Ten million: 33 characters at full speed, the percent sign kept.
        dashboard_case{"exactly_33_characters", 409500000, "Speed: 0.0\r\nBattery: 10000000.0%",
                       "Speed: 10.0\r\nBattery: 10000000.0%"},
        dashboard_case{"just_below_ten_million", 409499996, "Speed: 0.0\r\nBattery: 9999999.9%",
                       "Speed: 10.0\r\nBattery: 9999999.9%"},
        // 100000000.0 percent: 34 characters at full speed lose the percent sign.
        dashboard_case{"one_over", 4095000000U, "Speed: 0.0\r\nBattery: 100000000.0%",
                       "Speed: 10.0\r\nBattery: 100000000.0"},
        dashboard_case{"largest_count", std::numeric_limits<uint32_t>::max(), "Speed: 0.0\r\nBattery: 104883206.2%",
                       "Speed: 10.0\r\nBattery: 104883206.2"}),
    vq_test::case_name<dashboard_case>);

// Every value of the ramp up and down, and a charge that changes every cycle,
// against the C library's text in the same cycle.
TEST(Dashboard, EveryCycleOfARampMatchesTheCLibrary) {
    auto script = [](uint64_t n) {
        hostkit::cycle_input in;
        in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
        in.button = n == 1 ? 1 : 0;
        in.throttle = n <= 505 ? FULL_SCALE : 0;
        in.battery = static_cast<uint32_t>(n * 2654435761U);  // spread over every 32-bit count
        in.position = hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
        return in;
    };
    auto host = vq_test::ride(script, 1010);
    double speed = 0.0;
    for (uint64_t n = 1; n <= 1010; ++n) {
        const double target = n <= 505 ? 10.0 : 0.0;
        speed = speed > target ? (speed - 0.02 > target ? speed - 0.02 : target)
                               : (target > speed + 0.02 ? speed + 0.02 : target);
        ASSERT_EQ(host->display_text(n), printf_dashboard(speed, charge_of(script(n).battery))) << "cycle " << n;
    }
}

}  // namespace
