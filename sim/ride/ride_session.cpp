/*
 * Runs one ride by joining the parts that simulate it, watch it and tell it. ride() picks the host
 * or a wrapper of it, runs the controller on that and then closes the books. Meanwhile the host
 * hands each cycle's sample to on_cycle, which passes it to the narrator, the checker, the
 * monitors and the observers; the narrator's events come back through on_event. The summary is
 * complete once the narrator has ended, the monitors have finished and the verdicts are in, in
 * that order.
 */
#include "sim/ride/ride_session.h"

#include <stdexcept>

namespace vqsim {

namespace {
std::vector<double> press_times(const scenario& ride) {
    std::vector<double> times;
    for (const button_press& press : ride.button.presses) {
        times.push_back(press.at_s);
    }
    return times;
}
}  // namespace

// Members are built in the order the header declares them, so ride_ and options_ must stay ahead
// of those that take them. The parts get ride_, not the argument, so that they see fault windows
// written during the ride.
ride_session::ride_session(const scenario& ride, ride_options options)
    : ride_(ride),
      options_(std::move(options)),
      starter_(ride_),
      checker_(ride_.expectations, press_times(ride_)),
      monitors_({.fix_tolerance_m = ride_.settings.fix_tolerance_m}),
      narrator_(ride_, [this](const ride_event& event) { on_event(event); }),
      host_(ride_, *this, options_.pace, options_.live) {}

void ride_session::observe(ride_observer& observer) {
    observers_.push_back(&observer);
    if (observer.wants_calls()) {
        call_observers_.push_back(&observer);
    }
    if (observer.wants_cycles()) {
        cycle_observers_.push_back(&observer);
    }
}

ride_outcome ride_session::ride(const std::function<void(hostkit::controller_run&)>& meanwhile) {
    if (ridden_) {
        throw std::logic_error("a ride session rides once");
    }
    // Set before anything is started, so a ride that fails to load its library still counts and a
    // second call throws.
    ridden_ = true;
    ride_setup setup;
    setup.scenario_name = ride_.name;
    setup.speed_unit = ride_.settings.speed_unit;
    setup.end_time_s = ride_.end_s;
    for (const geo_point& point : ride_.position.route) {
        setup.route.emplace_back(point.latitude, point.longitude);
    }
    for (const timed_fix& fix : ride_.position.fixes) {
        setup.route.emplace_back(fix.point.latitude, fix.point.longitude);
    }
    for (ride_observer* observer : observers_) {
        observer->on_start(setup);
    }
    ride_outcome outcome;
    host_.start();
    // Pacing and tracing wrap the ride host only when the ride uses them.
    const bool tracing = !call_observers_.empty();
    // With both on, the tracer is outermost, around the paced host. The wrappers are locals of
    // these branches, so run_on has to wait for the controller before it returns.
    if (options_.pace.realtime) {
        paced_host<ride_host> paced(host_, host_.clock());
        if (tracing) {
            call_tracer<paced_host<ride_host>> traced(paced, host_, *this);
            outcome.run = run_on(traced, meanwhile);
        } else {
            outcome.run = run_on(paced, meanwhile);
        }
    } else if (tracing) {
        call_tracer<ride_host> traced(host_, host_, *this);
        outcome.run = run_on(traced, meanwhile);
    } else {
        outcome.run = run_on(host_, meanwhile);
    }
    narrator_.on_end(host_.time_s());
    // Read back from the summary, so that the monitors and the checker finish at the very time the
    // summary reports.
    const double end_s = narrator_.summary().duration_s;
    monitors_.finish(end_s);
    tell_new_findings(end_s);
    narrator_.on_findings(monitors_.findings());
    narrator_.on_verdicts(checker_.finish(end_s, quit_requested_.load(), monitors_.findings()));
    // Copied after on_verdicts, which stores the verdicts; an earlier copy would lack them.
    outcome.summary = narrator_.summary();
    for (ride_observer* observer : observers_) {
        observer->on_finish(outcome.summary);
    }
    return outcome;
}

template <class Device>
hostkit::run_outcome ride_session::run_on(Device& device,
                                          const std::function<void(hostkit::controller_run&)>& meanwhile) {
    hostkit::run_options run_options;
    run_options.library = options_.library;
    run_options.instance = options_.instance;
    hostkit::controller_run run(device, run_options);
    // This holds the calling thread: ride() cannot return before `meanwhile` does, even when the
    // controller has already ended.
    if (meanwhile) {
        meanwhile(run);
    }
    return run.wait();
}

void ride_session::on_startup_display(double time_s, const geo_point& where, std::string_view line1,
                                      std::string_view line2) {
    narrator_.on_startup_display(time_s, where, line1, line2);
}

void ride_session::on_cycle(const cycle_sample& sample) {
    // First, so that a fault started by this sample has its window before the narrator looks for
    // faults beginning. The narrator's events then reach the checker and the observers ahead of
    // the sample that caused them.
    if (starter_.on_cycle(sample)) {
        host_.forget_steady_readings();
    }
    narrator_.on_cycle(sample);
    checker_.on_cycle(sample);
    monitors_.on_cycle(sample);
    if (monitors_.findings().size() != findings_told_) {
        tell_new_findings(sample.time_s);
    }
    for (ride_observer* observer : cycle_observers_) {
        observer->on_cycle(sample);
    }
    if (options_.live != nullptr && options_.live->views_published()) {
        publish_view(sample);
    }
}

void ride_session::on_call(const hostkit::host_call& call, double time_s) {
    for (ride_observer* observer : call_observers_) {
        observer->on_call(call, time_s);
    }
}

void ride_session::tell_new_findings(double time_s) {
    // Goes on from the last finding told, which relies on findings being appended: with 2 told and
    // 5 found, it tells indexes 2 to 4 and leaves the count at 5.
    for (; findings_told_ < monitors_.findings().size(); ++findings_told_) {
        narrator_.on_finding(monitors_.findings()[findings_told_], time_s);
    }
}

void ride_session::on_event(const ride_event& event) {
    // The verdicts told at the end pass here too, so the checker still gets events after its
    // finish().
    checker_.on_event(event);
    for (ride_observer* observer : observers_) {
        observer->on_event(event);
    }
}

void ride_session::publish_view(const cycle_sample& sample) {
    const vehicle& model = host_.vehicle_model();
    // A negative time means no alert, so one at 0.0 s counts as sent.
    const bool alert_sent = narrator_.summary().alert_time_s >= 0.0;
    options_.live->publish([&](rider_view& view) {
        view.time_s = sample.time_s;
        view.cycle = sample.cycle;
        view.line1 = sample.display_line1;
        view.line2 = sample.display_line2;
        view.unlocked_lamp = sample.unlocked_lamp;
        view.locked_lamp = sample.locked_lamp;
        view.commanded_speed = sample.commanded_speed;
        view.speed_limit = sample.speed_limit;
        view.throttle = sample.throttle;
        view.battery_pct = sample.battery_pct;
        view.zone = sample.zone;
        view.position = model.position();
        view.heading_deg = model.heading_deg();
        view.distance_m = sample.distance_m;
        view.alert_sent = alert_sent;
    });
}

}  // namespace vqsim
