// Starts the faults that a scenario ties to the ride rather than to a time:
// on entering a zone, or when the commanded speed first reaches a value.
// Each starts once, at the cycle after the one that met its condition, and
// lasts its `lasting_s`; its window is written into the scenario the devices
// read, so they need not know how it was started.
#pragma once

#include <vector>

#include "sim/record/cycle_sample.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class fault_starter {
public:
    explicit fault_starter(scenario& ride);

    // True when a fault started: its window is new to the devices.
    bool on_cycle(const cycle_sample& sample) { return !pending_.empty() && start_due(sample); }

private:
    bool start_due(const cycle_sample& sample);
    struct pending {
        time_window* window;
        const fault_start* start;
    };
    std::vector<pending> pending_;
    hostkit::zone previous_zone_ = hostkit::zone::none;
};

}  // namespace vqsim
