#include <gtest/gtest.h>

#include "hostkit/checking_host.h"
#include "ride.h"

namespace {
using namespace vq_test;

TEST(HostFaults, Smoke) {
    steady_ride ride{.throttle = FULL_SCALE, .battery = 3000, .presses = {20, 90, 700, 701}};
    hostkit::checking_host host(ride);
    const auto fault = hostkit::run_checked(host, 800);
    EXPECT_FALSE(fault) << *fault;
}
}  // namespace
