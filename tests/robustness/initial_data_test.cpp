// One loaded instance run again and again from its restored initial data
// behaves exactly as a fresh load each time.
#include <gtest/gtest.h>

#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"
#include "hostkit/recording_host.h"
#include "ride.h"

namespace {

using namespace vq_test;

// Leaves every kind of state changed: unlocked, moving, the alert sent, a
// refusal on the display, the last press remembered.
std::vector<hostkit::host_call> ride_that_changes_everything(const hostkit::run_options& options) {
    steady_ride ride{.throttle = FULL_SCALE, .battery = 3000, .presses = {20, 90}};
    hostkit::recording_host host(ride);
    host.stop_after_cycles(100);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host, options);
    EXPECT_EQ(outcome.end, hostkit::run_end::stopped) << outcome.describe();
    EXPECT_EQ(host.alert_text(), "Battery low");
    EXPECT_EQ(host.display_text(100), "Too fast to lock");
    return host.calls();
}

TEST(InitialData, RestoredInstanceRunsAsAFreshLoad) {
    const std::vector<hostkit::host_call> fresh = ride_that_changes_everything({});
    hostkit::controller_library instance(hostkit::default_library_path());
    hostkit::run_options again;
    again.instance = &instance;
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(ride_that_changes_everything(again), fresh);
    }
}

}  // namespace
