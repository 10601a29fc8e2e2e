// What a ride produces, as the simulator's outputs see it: the per-cycle
// samples, the events, and the end-of-ride summary. The simulator feeds
// these to every ride_observer as the ride goes; each output (log, traces,
// waveforms, report) is one observer.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hostkit/geofence.h"
#include "hostkit/recording_host.h"

namespace vqsim {

// The zones as the simulator knows them, independently of the controller.
using hostkit::geofence;
using hostkit::zone_at;
using hostkit::zone_box;
using hostkit::zone_name;

// The state of the ride at the end of one control cycle.
struct cycle_sample {
    uint64_t cycle = 0;          // from 1
    double time_s = 0.0;         // virtual (or real) seconds since the ride began
    uint32_t clock_ms = 0;       // what now_ms returned at the start of the cycle
    double throttle = 0.0;       // fraction the throttle device presented (may exceed 1 under a fault)
    uint32_t throttle_count = 0;
    uint32_t battery_count = 0;
    double battery_pct = 0.0;    // charge the battery device presented
    uint8_t button = 0;          // level read this cycle
    uint32_t motor = 0;          // value written this cycle
    double commanded_speed = 0.0;// motor / 4095 * 10, in display units
    double vehicle_speed = 0.0;  // the vehicle model's speed, in the configured unit
    double speed_limit = 0.0;    // limit of the zone the vehicle is really in
    int zone = 0;                // zone the vehicle is really in (geofence())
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
    bool refusal_posted = false; // a press was refused in this cycle (a refusal shown, or shown again)
};

enum class event_kind {
    display,      // the rider-visible text changed
    lamps,        // a lamp changed
    zone_entry,   // the vehicle entered a zone
    zone_exit,
    press,        // the button went down (as the device model drove it)
    lock,         // the locked lamp came on
    unlock,
    refusal,      // a refusal text appeared
    alert,        // the alert line carried a complete text
    fault,        // a device fault began or ended
    display_overflow,  // a line longer than the display
    expectation,  // an expectation was decided
};

const char* event_kind_name(event_kind kind);

struct ride_event {
    event_kind kind = event_kind::display;
    double time_s = 0.0;
    uint64_t cycle = 0;
    std::string text;          // human-readable detail, e.g. the two display lines joined by " | "
    double latitude = 0.0;     // where the vehicle was
    double longitude = 0.0;
};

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
    uint64_t cycles = 0;
    double distance_m = 0.0;
    double top_speed = 0.0;
    zone_totals per_zone[4];   // indexed by zone number
    int refusals = 0;
    int lock_changes = 0;
    double alert_time_s = -1.0;  // -1: no alert
    std::vector<expectation_result> expectations;
    [[nodiscard]] int passed() const;
    [[nodiscard]] int failed() const;
    [[nodiscard]] int undecided() const;
};

// What is known before the ride starts.
struct ride_setup {
    std::string scenario_name;
    std::string speed_unit;                             // "mph" or "km/h"
    double end_time_s = 0.0;                            // planned length of the ride
    std::vector<std::pair<double, double>> route;       // planned waypoints (latitude, longitude); may be empty
};

// Receives a ride as it happens. All calls come from the controller's thread,
// in ride order: on_start once, on_call for every host call, on_cycle after
// each cycle, on_event as events arise, on_finish once at the end.
class ride_observer {
public:
    virtual ~ride_observer() = default;
    virtual void on_start(const ride_setup& /*setup*/) {}
    virtual void on_call(const hostkit::host_call& /*call*/, double /*time_s*/) {}
    virtual void on_cycle(const cycle_sample& /*sample*/) {}
    virtual void on_event(const ride_event& /*event*/) {}
    virtual void on_finish(const ride_summary& /*summary*/) {}
    // True when the observer needs on_call; calls are skipped otherwise, to keep the hot path lean.
    [[nodiscard]] virtual bool wants_calls() const { return false; }
};

}  // namespace vqsim
