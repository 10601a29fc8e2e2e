// Runs a fresh controller against a recording host for a fixed number of
// cycles; the building block of the controller's behaviour tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/controller_run.h"
#include "hostkit/recording_host.h"

namespace vq_test {

using hostkit::FULL_SCALE;

// Fixes inside each zone and outside all of them.
constexpr double OUTSIDE_LAT = 38.880, OUTSIDE_LON = -77.020;
constexpr double NO_DRIVE_LAT = 38.895, NO_DRIVE_LON = -77.036;
constexpr double NO_PARKING_LAT = 38.890, NO_PARKING_LON = -77.030;
constexpr double REDUCED_LAT = 38.880, REDUCED_LON = -77.040;

// Names a parameterised case after its `name` field.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}

inline std::unique_ptr<hostkit::recording_host> ride(hostkit::input_script script, uint64_t cycles) {
    auto host = std::make_unique<hostkit::recording_host>(std::move(script));
    host->stop_after_cycles(cycles);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(*host);
    EXPECT_EQ(outcome.end, hostkit::run_end::stopped) << outcome.describe();
    EXPECT_EQ(host->cycles_begun(), cycles);
    return host;
}

// Cycle n at 1000 + 30 n ms, outside every zone, battery full; the button is
// pressed in the cycles listed.
struct steady_ride {
    uint32_t throttle = 0;
    double latitude = OUTSIDE_LAT;
    double longitude = OUTSIDE_LON;
    uint32_t battery = FULL_SCALE;
    std::vector<uint64_t> presses;

    hostkit::cycle_input operator()(uint64_t n) const {
        hostkit::cycle_input in;
        in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
        in.throttle = throttle;
        in.battery = battery;
        in.position = hostkit::encode_position(latitude, longitude);
        in.button = std::find(presses.begin(), presses.end(), n) != presses.end() ? 1 : 0;
        return in;
    }
};

// Unlocked in cycle 1, then the given throttle from cycle 1 on.
inline steady_ride unlocked_ride(uint32_t throttle) {
    steady_ride inputs;
    inputs.throttle = throttle;
    inputs.presses = {1};
    return inputs;
}

}  // namespace vq_test
