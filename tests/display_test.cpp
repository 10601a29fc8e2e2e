// The dashboard's text: what it shows when its values are out of the usual range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "ride.h"

namespace {

using vq_test::FULL_SCALE;

TEST(Display, DashboardOverThirtyThreeCharactersIsCut) {
    vq_test::steady_ride inputs = vq_test::unlocked_ride(std::numeric_limits<uint32_t>::max());
    inputs.battery = 4095000000U;  // 100000000.0 percent
    auto host = vq_test::ride(inputs, 501);
    const std::string full = "Speed: 10.0\r\nBattery: 100000000.0%";
    EXPECT_EQ(host->display_text(501), full.substr(0, 33));
}

TEST(Display, ValuesWiderThanThreeCharactersGetNoPadding) {
    vq_test::steady_ride inputs = vq_test::unlocked_ride(FULL_SCALE);
    inputs.battery = 2273;  // 55.506...
    auto host = vq_test::ride(inputs, 501);
    EXPECT_EQ(host->display_text(501), "Speed: 10.0\r\nBattery: 55.5%");
}

}  // namespace
