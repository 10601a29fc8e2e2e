// What a ride produces, as an observer sees it while the ride goes: the
// per-cycle samples, the events and the end-of-ride summary. Each of the
// simulator's outputs (log, traces, waveforms, report) is one observer, and
// so is anything that drives rides as a library and wants every cycle.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "hostkit/recording_host.h"
#include "sim/record/cycle_sample.h"
#include "sim/record/ride_event.h"
#include "sim/record/ride_summary.h"

namespace vqsim {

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
    // True when the observer needs on_call; a ride without one skips the calls entirely.
    [[nodiscard]] virtual bool wants_calls() const { return false; }
    // False when the observer needs no on_cycle; asked once, before the ride.
    [[nodiscard]] virtual bool wants_cycles() const { return true; }
};

}  // namespace vqsim
