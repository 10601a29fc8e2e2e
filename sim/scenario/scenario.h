// A ride as a scenario file describes it: settings, what each device does
// over time (with its faults), the route, the end time and the expectations.
// Times are seconds since the ride began.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hostkit/vehicle_facts.h"

namespace vqsim {

constexpr double FOREVER = std::numeric_limits<double>::infinity();

// [from_s, to_s): a fault or an expectation applies inside it.
struct time_window {
    double from_s = 0.0;
    double to_s = FOREVER;
    [[nodiscard]] bool contains(double time_s) const { return time_s >= from_s && time_s < to_s; }
};

// Points joined by straight lines; before the first and after the last the
// value is held. Two points at one time make a step.
struct timeline_point {
    double time_s = 0.0;
    double value = 0.0;
};
using timeline = std::vector<timeline_point>;

struct ride_settings {
    double wait_short_us = 100.0;   // one wait_short unit, in microseconds
    uint32_t clock_start_ms = 0;    // what now_ms reads when the ride begins
    std::string speed_unit = "mph"; // the unit full output (10.0) is counted in: "mph" or "km/h"
};

struct button_press {
    double at_s = 0.0;
    double hold_s = 0.1;
};

enum class button_fault_kind { bounce, stuck_pressed, stuck_released };

struct button_fault {
    button_fault_kind kind = button_fault_kind::bounce;
    time_window window;
    double bounce_ms = 20.0;  // bounce: how long the contact chatters after each edge
    double period_ms = 2.0;   // bounce: how often it flips while chattering
};

struct button_setup {
    std::vector<button_press> presses;  // sorted by time
    std::vector<button_fault> faults;
};

enum class throttle_fault_kind { over_range, open_circuit };

struct throttle_fault {
    throttle_fault_kind kind = throttle_fault_kind::over_range;
    time_window window;
    uint32_t count = 0;  // what the input reads while the fault lasts
};

struct throttle_setup {
    timeline counts;  // raw counts, full scale 4095 (fractions are converted on reading the file)
    std::vector<throttle_fault> faults;
};

struct battery_sag {
    time_window window;
    double pct_at_full_load = 10.0;  // charge reading lost at full motor output, in proportion below
};

struct battery_setup {
    double start_pct = 100.0;
    double drain_pct_per_s = 0.0;
    double drain_pct_per_m = 0.0;
    timeline counts;  // when given, the reading follows it and start/drain are unused
    std::vector<battery_sag> sags;
};

// A position is the host kit's: the point the receiver's reply encodes.
using hostkit::geo_point;

struct timed_fix {
    double time_s = 0.0;
    geo_point point;
};

enum class position_fault_kind { not_a_number, infinite, frozen, all_zero, jump, noise };

struct position_fault {
    position_fault_kind kind = position_fault_kind::frozen;
    time_window window;
    geo_point offset;        // jump: added to the true fix, in degrees
    double noise_m = 5.0;    // noise: standard deviation, in metres
    uint64_t seed = 1;       // noise
};

struct position_setup {
    // The vehicle follows the route at the speed it commands; without a
    // route it follows the fixes; without either it rolls from `start`
    // towards `heading_deg` (0 north, 90 east).
    std::vector<geo_point> route;
    std::vector<timed_fix> fixes;
    geo_point start{38.8800, -77.0200};
    double heading_deg = 90.0;
    std::vector<position_fault> faults;
};

enum class expectation_kind {
    speed_at_most,    // the commanded speed stays at or below `value`
    speed_at_least,   // ... at or above `value`
    display_shows,    // what the rider sees contains `text`
    alert_once,       // the alert goes out exactly once, inside the window
    no_alert,         // the alert never goes out inside the window
    never_moves_in,   // the vehicle covers no distance while in `zone`
    locked,           // the locked lamp is on
    unlocked,         // the unlocked lamp is on
    in_zone,          // the vehicle is in `zone`
    refusals,         // exactly `count` refusals appear inside the window
};

struct expectation {
    expectation_kind kind = expectation_kind::speed_at_most;
    bool at_instant = false;  // checked at `window.from_s` alone, not over the window
    time_window window;
    double value = 0.0;
    std::string text;
    hostkit::zone zone = hostkit::zone::none;
    int count = 0;
    int line = 0;             // where it was written
    std::string description;  // "between 40 s and 60 s the speed stays at most 4.0"
};

struct scenario {
    std::string file;
    std::string name;
    double end_s = 60.0;
    ride_settings settings;
    button_setup button;
    throttle_setup throttle;
    battery_setup battery;
    position_setup position;
    std::vector<expectation> expectations;
};

// Metres per second at speed 1.0 in the unit named ("mph" or "km/h").
double metres_per_second(const std::string& speed_unit);

}  // namespace vqsim
