// One scenario ridden over many settings: a grid (every combination of the
// values given) or a seeded random set (each setting drawn from its range),
// every run checked by the scenario's expectations and the controller's
// outcome. The same seed gives the same runs on every machine.
//
// The settings a sweep varies:
//   throttle    every throttle value times this level (0 to 1)
//   heading     the free-rolling heading, degrees (0 north, 90 east)
//   latitude    the free-rolling start point
//   longitude
//   fault_time  every fault at a fixed time moved to start here, its length kept
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/scenario/scenario.h"

namespace vqsim {

class sweep_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class sweep_setting { throttle, heading, latitude, longitude, fault_time };

struct sweep_values {
    sweep_setting setting = sweep_setting::throttle;
    std::vector<double> values;  // a grid's values, or a random range's [low, high]
};

// "throttle=0.5,0.75,1" or "heading=0:360:45" (from, to, step; `to` included
// when the steps land on it); for a random sweep "heading=0:360" is a range.
// Throws sweep_error naming the mistake.
sweep_values parse_grid(const std::string& text);
sweep_values parse_range(const std::string& text);

// One run's settings, in the order the sweep names them.
struct sweep_run {
    size_t number = 0;  // from 1
    std::vector<std::pair<sweep_setting, double>> settings;
};

std::vector<sweep_run> grid_runs(const std::vector<sweep_values>& grid);
std::vector<sweep_run> random_runs(const std::vector<sweep_values>& ranges, size_t count, uint64_t seed);

// The scenario as one run rides it. Throws sweep_error when a setting does
// not fit the scenario (a heading for a ride that follows a route).
scenario apply_run(const scenario& base, const sweep_run& run);

const char* sweep_setting_name(sweep_setting setting);
// "throttle=0.75 heading=90"
std::string describe_run(const sweep_run& run);

struct run_verdict {
    sweep_run run;
    bool passed = false;
    std::string why;  // the first failure, or how the controller ended
};

// Rides every run, in order, with the library at `library`; `progress` (may
// be empty) is told of each verdict as it comes. Throws hostkit::load_error.
std::vector<run_verdict> ride_sweep(const scenario& base, const std::vector<sweep_run>& runs,
                                    const std::filesystem::path& library,
                                    const std::function<void(const run_verdict&)>& progress = {});

}  // namespace vqsim
