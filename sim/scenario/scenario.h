// A ride as a scenario file describes it: settings, what each device does
// over time (with its faults), the route, the end time and the expectations.
// Times are seconds since the ride began.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hostkit/vehicle_facts.h"
#include "sim/monitors/monitor_finding.h"

namespace vqsim {

constexpr double FOREVER = std::numeric_limits<double>::infinity();
// The latest time a scenario may name, and the longest ride: about 115 days,
// past the millisecond clock's wrap and far inside the nanosecond clock's range.
constexpr double MAX_TIME_S = 1.0e7;

// [from_s, to_s): a fault or an expectation applies inside it.
struct time_window {
    double from_s = 0.0;
    double to_s = FOREVER;
    [[nodiscard]] bool contains(double time_s) const { return time_s >= from_s && time_s < to_s; }
};

// Points joined by straight lines; before the first and after the last the
// value is held. Two points at one time make a step.
// What starts a fault: a fixed time (its window), or something the ride
// does, after which it lasts `lasting_s`. An event-started fault starts once,
// at the first cycle that meets its condition.
enum class fault_start_kind { at_time, zone_entry, speed_reached };

struct fault_start {
    fault_start_kind kind = fault_start_kind::at_time;
    hostkit::zone zone = hostkit::zone::none;  // zone_entry: the zone the vehicle really enters
    double speed = 0.0;          // speed_reached: the commanded speed first at or above it
    double lasting_s = FOREVER;  // once started
};

struct timeline_point {
    double time_s = 0.0;
    double value = 0.0;
};
using timeline = std::vector<timeline_point>;

struct ride_settings {
    double wait_short_us = 100.0;   // one wait_short unit, in microseconds
    uint32_t clock_start_ms = 0;    // what now_ms reads when the ride begins
    std::string speed_unit = "mph"; // the unit full output (10.0) is counted in: "mph" or "km/h"
    double fix_tolerance_m = 25.0;  // how far a fix may lie from the truth before the monitors report it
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
    fault_start start;       // a fixed window, or what starts the fault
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
    fault_start start;       // a fixed window, or what starts the fault
};

struct throttle_setup {
    timeline counts;  // raw counts, full scale 4095 (fractions are converted on reading the file)
    std::vector<throttle_fault> faults;
};

struct battery_sag {
    time_window window;
    double pct_at_full_load = 10.0;  // charge reading lost at full motor output, in proportion below
    fault_start start;       // a fixed window, or what starts the fault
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

enum class position_fault_kind { not_a_number, infinite, frozen, all_zero, jump, noise, shift, repeat };

struct position_fault {
    position_fault_kind kind = position_fault_kind::frozen;
    time_window window;
    geo_point offset;        // jump: added to the true fix, in degrees
    double noise_m = 5.0;    // noise: standard deviation, in metres
    uint64_t seed = 1;       // noise
    int bytes = 1;           // shift: how many bytes late each reply arrives
    int repeated_byte = 0;   // repeat: the byte of each reply sent twice (0 to 15)
    fault_start start;       // a fixed window, or what starts the fault
};

// The millisecond clock the controller reads: true unless a fault bends it
// inside its window (outside it the clock reads true again).
enum class clock_fault_kind {
    stall,  // reads what it read when the stall began
    jump,   // reads `jump_ms` more (less, when negative)
};

struct clock_fault {
    clock_fault_kind kind = clock_fault_kind::stall;
    time_window window;
    int64_t jump_ms = 0;
    fault_start start;       // a fixed window, or what starts the fault
};

struct clock_setup {
    std::vector<clock_fault> faults;
};

struct position_setup {
    // The vehicle follows the route at the speed it commands; without a
    // route it follows the fixes; without either it rolls from `start`
    // towards `heading_deg` (0 north, 90 east).
    std::vector<geo_point> route;
    std::vector<timed_fix> fixes;
    geo_point start{38.8800, -77.0200};
    double heading_deg = 90.0;
    // Free rolling only: from each time on, the new heading; the places the
    // vehicle is carried to (a recorded drive replays both).
    std::vector<timeline_point> turns;
    std::vector<timed_fix> carries;
    std::vector<position_fault> faults;
};

enum class expectation_kind {
    speed_at_most,    // the commanded speed stays at or below `value`
    speed_at_least,   // ... at or above `value`
    display_shows,    // what the rider sees contains `text`
    display_is,       // what the rider sees is exactly `text`
    display_matches,  // what the rider sees matches the regular expression `text`
    motor_is,         // the motor value is `count`
    motor_at_most,    // ... at most `count`
    motor_at_least,   // ... at least `count`
    distance_at_least,  // metres travelled (since the start at an instant, inside a span) at least `value`
    distance_at_most,   // ... at most `value`
    near_position,    // the vehicle is within `value` metres of `point`
    speed_limit_is,   // the limit of the zone the controller's fix lies in is `value`
    alert_once,       // the alert goes out exactly once, inside the window
    no_alert,         // the alert never goes out inside the window
    never_moves_in,   // the vehicle covers no distance while in `zone`
    locked,           // the locked lamp is on
    unlocked,         // the unlocked lamp is on
    in_zone,          // the vehicle is in `zone`
    refusals,         // exactly `count` refusals appear inside the window
    presses,          // exactly `count` presses are accepted inside the window
    monitor_silent,   // the safety monitor `rule` finds nothing inside the window
};

// What a timed check counts from: each such event inside the window.
enum class after_kind { none, press, zone_entry, fault_start };

struct expectation {
    expectation_kind kind = expectation_kind::speed_at_most;
    bool at_instant = false;  // checked at `window.from_s` alone, not over the window
    time_window window;
    double value = 0.0;
    std::string text;         // display: the text, "\n" between the lines; a pattern
    hostkit::zone zone = hostkit::zone::none;
    int64_t count = 0;
    geo_point point;          // near_position
    monitor_rule rule = monitor_rule::no_drive_intrusion;
    after_kind after = after_kind::none;  // timed: the condition holds in some cycle
    hostkit::zone after_zone = hostkit::zone::none;  // that begins within `within_s` after each event
    double within_s = 0.0;
    int line = 0;             // where it was written
    std::string description;  // "between 40 s and 60 s the speed stays at most 4.0"
    [[nodiscard]] bool timed() const { return after != after_kind::none; }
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
    clock_setup clock;
    std::vector<expectation> expectations;
};

// Metres per second at speed 1.0 in the unit named ("mph" or "km/h").
double metres_per_second(const std::string& speed_unit);

}  // namespace vqsim
