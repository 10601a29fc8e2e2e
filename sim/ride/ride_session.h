// One ride from start to finish, as a library: the scenario's devices on a
// ride host, the controller loaded through the host kit, the narrator, the
// expectations and any number of observers. vq-sim's run and drive commands
// are front ends of it; a program that rides many trips makes one session a
// trip.
//
//     ride_session session(scenario, {.library = path});
//     session.observe(my_observer);  // a ride_observer: on_cycle sees every finished cycle's sample
//     const ride_outcome outcome = session.ride();
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"
#include "sim/monitors/safety_monitors.h"
#include "sim/record/ride_observer.h"
#include "sim/ride/expectation_checker.h"
#include "sim/ride/fault_starter.h"
#include "sim/ride/host_wrappers.h"
#include "sim/ride/live_link.h"
#include "sim/ride/ride_clock.h"
#include "sim/ride/ride_host.h"
#include "sim/ride/ride_narrator.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

struct ride_options {
    std::filesystem::path library;  // empty: hostkit::default_library_path()
    // An instance loaded before, ridden again from its initial data instead of
    // loading the library (`library` is then ignored). One ride at a time.
    hostkit::controller_library* instance = nullptr;
    pacing pace;
    live_link* live = nullptr;  // an interactive front end, on another thread
};

struct ride_outcome {
    hostkit::run_outcome run;
    ride_summary summary;
};

class ride_session final : private ride_host_listener, private call_listener {
public:
    // The session keeps its own copy of `ride`: faults started by the ride write their windows into it.
    explicit ride_session(const scenario& ride, ride_options options = {});

    // Before ride(): `observer` outlives the session and sees all of it, on
    // the controller's thread: on_start, on_cycle after every cycle, on_event,
    // on_finish, and on_call for every host call if it wants_calls() (on_cycle
    // only if it wants_cycles()).
    void observe(ride_observer& observer);
    // Rides until the scenario's end or a quit; once per session. Throws
    // hostkit::load_error when the library cannot be loaded. While the
    // controller runs, `meanwhile` (if given) runs on the calling thread.
    ride_outcome ride(const std::function<void(hostkit::controller_run&)>& meanwhile = {});
    // Any thread: ends the ride at the controller's next host call. What
    // the ride had not reached by then is left undecided.
    void request_quit() {
        quit_requested_.store(true);
        host_.request_quit();
    }

private:
    void on_startup_display(double time_s, const geo_point& where, std::string_view line1,
                            std::string_view line2) override;
    void on_cycle(const cycle_sample& sample) override;
    void on_call(const hostkit::host_call& call, double time_s) override;
    void on_event(const ride_event& event);
    // Runs the controller against `device` (the ride host, or a wrapper of it).
    template <class Device>
    hostkit::run_outcome run_on(Device& device, const std::function<void(hostkit::controller_run&)>& meanwhile);
    void tell_new_findings(double time_s);
    void publish_view(const cycle_sample& sample);

    scenario ride_;
    ride_options options_;
    std::vector<ride_observer*> observers_;
    std::vector<ride_observer*> call_observers_;
    std::vector<ride_observer*> cycle_observers_;
    fault_starter starter_;
    expectation_checker checker_;
    safety_monitors monitors_;
    size_t findings_told_ = 0;
    ride_narrator narrator_;
    ride_host host_;
    std::atomic<bool> quit_requested_{false};
    bool ridden_ = false;
};

}  // namespace vqsim
