// The state of a ride at the end of one control cycle: what the devices
// presented, what the controller did, and where the vehicle really was.
// The ride host fills one as each cycle ends; everything after it (events,
// expectations, outputs, fleets) reads the ride from these.
#pragma once

#include <cstdint>
#include <string>

#include "hostkit/vehicle_facts.h"

namespace vqsim {

struct cycle_sample {
    uint64_t cycle = 0;          // from 1
    double time_s = 0.0;         // virtual (or real) seconds since the ride began, at the cycle's start
    uint32_t clock_ms = 0;       // what now_ms returned at the start of the cycle
    double throttle = 0.0;       // fraction the throttle device presented (may exceed 1 under a fault)
    uint32_t throttle_count = 0;
    uint32_t battery_count = 0;
    double battery_pct = 0.0;    // charge the battery device presented
    uint8_t button = 0;          // level read this cycle
    uint32_t motor = 0;          // value written this cycle
    double commanded_speed = 0.0;// hostkit::motor_speed(motor), in display units
    double vehicle_speed = 0.0;  // the vehicle model's speed, in the configured unit
    double speed_limit = 0.0;    // limit of the zone the vehicle is really in
    hostkit::zone zone = hostkit::zone::none;  // the zone the vehicle is really in
    double latitude = 0.0;       // true vehicle position
    double longitude = 0.0;
    double reported_latitude = 0.0;   // what the position receiver sent (faults apply)
    double reported_longitude = 0.0;
    bool unlocked_lamp = false;
    bool locked_lamp = false;
    bool refusal_shown = false;  // the display shows a refusal text, not the dashboard
    double distance_m = 0.0;     // travelled since the ride began
    std::string display_line1;   // what the rider sees at the end of the cycle
    std::string display_line2;
    double duration_s = 0.0;     // how long the cycle lasted
    bool refusal_posted = false; // the controller read the clock a second time: it stamped a refusal
    bool display_changed = false;     // the lines differ from the previous cycle's
    bool display_overflowed = false;  // a character fell off the display this cycle
    std::string alert_text;      // the bytes sent on the alert line this cycle, usually none
    // Nothing but the cycle and its times changed since the cycle before: no
    // reading, output, position or line differs and nothing happened (no
    // refusal posted, display change or overflow, alert). Most cycles are such.
    bool quiet = false;
};

}  // namespace vqsim
