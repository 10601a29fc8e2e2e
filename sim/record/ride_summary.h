// A ride told in totals, once it is over.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/vehicle_facts.h"
#include "sim/monitors/monitor_finding.h"

namespace vqsim {

struct zone_totals {
    double distance_m = 0.0;
    double time_s = 0.0;
    double top_speed = 0.0;    // vehicle speed, configured unit
};

struct expectation_result {
    std::string description;   // as written in the scenario, or generated from it
    bool passed = false;
    std::string detail;        // why it failed, with the time it failed at; why it is undecided
    bool undecided = false;    // the ride was cut short before it could be decided (not passed either)
};

struct ride_summary {
    std::string scenario_name;
    std::string speed_unit;    // "mph" or "km/h"
    double duration_s = 0.0;
    double startup_s = 0.0;    // before the first cycle: the start-up splash
    uint64_t cycles = 0;
    double distance_m = 0.0;
    double top_speed = 0.0;
    std::array<zone_totals, hostkit::ZONE_COUNT> per_zone{};  // by hostkit::zone_index
    int refusals = 0;
    int lock_changes = 0;
    double alert_time_s = -1.0;  // -1: no alert
    std::vector<expectation_result> expectations;
    std::vector<monitor_finding> findings;  // the safety monitors', in the order they ended
    [[nodiscard]] int passed() const;
    [[nodiscard]] int failed() const;
    [[nodiscard]] int undecided() const;
};

}  // namespace vqsim
