/*
 * Rides one recorded trip through a controller instance and turns what happened into a
 * trip_result. ride_trip builds a path and a scenario from the recording and runs a session; on
 * each cycle trip_watch shows the sample to the rider and sends the rider's move back through the
 * live link. Refusals go into the result while the ride runs; the rest is read afterwards from the
 * path, the rider and the session's summary. The watch must be attached and registered before the
 * ride starts.
 */
#include "fleet/ride/trip_ride.h"

#include <cmath>
#include <string_view>

#include "fleet/ride/recorded_path.h"
#include "fleet/ride/trip_rider.h"
#include "hostkit/vehicle_facts.h"
#include "sim/monitors/monitor_finding.h"
#include "sim/ride/live_link.h"
#include "sim/ride/ride_session.h"

namespace fleet {

namespace {

constexpr double MS_PER_S = 1000.0;
constexpr double CM_PER_M = 100.0;
constexpr const char* SPEED_UNIT = "mph";  // full output, 10.0, is 10 mph: a stand-up scooter's top speed
// The ride gives up at three times the recording plus five minutes (the
// start-up splash, a stall and the lock fit easily inside that).
constexpr double RIDE_BUDGET_FACTOR = 3.0;
constexpr double RIDE_BUDGET_EXTRA_S = 300.0;

// Rounds to the nearest millisecond, where a plain cast would cut off: 2.0006 s gives 2001, not
// 2000. Negative times work too, which the time lost on a stretch needs.
int64_t to_ms(double seconds) { return static_cast<int64_t>(std::llround(seconds * MS_PER_S)); }
int64_t to_cm(double metres) { return static_cast<int64_t>(std::llround(metres * CM_PER_M)); }

// Goes by how the display's first line begins, so whatever follows the known wording does not
// matter.
refusal_kind kind_of(std::string_view first_line) {
    if (first_line.starts_with(hostkit::NO_PARKING_REFUSAL_TOP)) {
        return refusal_kind::no_parking;
    }
    if (first_line.starts_with(hostkit::TOO_FAST_REFUSAL)) {
        return refusal_kind::too_fast;
    }
    return refusal_kind::other;
}

// Only a run that was stopped counts as ok, as that is how a ride ends when the watch asks the
// session to quit.
controller_end end_of(hostkit::run_end end) {
    switch (end) {
        case hostkit::run_end::stopped: return controller_end::ok;
        case hostkit::run_end::crashed: return controller_end::crashed;
        case hostkit::run_end::hung: return controller_end::hung;
        case hostkit::run_end::host_error: return controller_end::host_error;
        case hostkit::run_end::unused_slot: return controller_end::unused_slot;
        case hostkit::run_end::returned: return controller_end::returned;
    }
    // A value that is no enumerator must not pass for a good run.
    return controller_end::crashed;
}

vqsim::scenario scenario_for(const trip& recorded, const recorded_path& path, uint64_t index,
                             const trip_ride_options& options) {
    vqsim::scenario ride;
    ride.name = recorded.id;
    ride.file = recorded.source.text();
    ride.settings.speed_unit = SPEED_UNIT;
    // A recording of 600 s may take 600 * 3 + 300 = 2100 s; one of no length still gets 300 s.
    ride.end_s = path.duration_s() * RIDE_BUDGET_FACTOR + RIDE_BUDGET_EXTRA_S;
    for (const place& point : path.route()) {
        ride.position.route.push_back({point.latitude, point.longitude});
    }
    if (options.fix_noise_m > 0.0) {
        vqsim::position_fault noise;
        noise.kind = vqsim::position_fault_kind::noise;
        noise.noise_m = options.fix_noise_m;
        // The seed comes from the trip's index over all files, so a trip gets the same noise
        // whichever worker or shard rides it. Trip 0 has seed 1.
        noise.seed = index + 1;
        ride.position.faults.push_back(noise);
    }
    return ride;
}

// Watches the ride cycle by cycle: hands the rider what they see, passes on
// what they do, and notes the refusals.
class trip_watch final : public vqsim::ride_observer {
public:
    trip_watch(trip_rider& rider, vqsim::live_link& link, trip_result& result)
        : rider_(rider), link_(link), result_(result) {}

    // The watch is built before the session, so the session is handed in afterwards; until then
    // on_cycle has nothing to ask to quit.
    void attach(vqsim::ride_session& session) { session_ = &session; }

    void on_cycle(const vqsim::cycle_sample& sample) override {
        const rider_sight sight{.time_s = sample.time_s,
                                .commanded_speed = sample.commanded_speed,
                                .distance_m = sample.distance_m,
                                .unlocked_lamp = sample.unlocked_lamp,
                                .locked_lamp = sample.locked_lamp,
                                .zone = sample.zone,
                                .where = {sample.latitude, sample.longitude}};
        // The refusal is passed on before the rider is asked for a move, so this cycle's move can
        // already answer it.
        if (sample.refusal_posted) {
            const refusal_kind kind = kind_of(sample.display_line1);
            // Before the unlock the sample's own time stands in, which makes the refusal's time 0.
            // With the unlock at 4.0 s, a refusal at 64.5 s is noted at 60500 ms.
            const double since_unlock_s = sample.time_s - rider_.unlocked_at_s().value_or(sample.time_s);
            result_.refusals.push_back(
                {.kind = kind, .at_ms = to_ms(since_unlock_s), .where = sight.where, .zone = sample.zone});
            rider_.on_refusal(kind);
        }
        const rider_move move = rider_.on_cycle(sight);
        if (move.throttle || move.press) {
            link_.act([&](vqsim::rider_actions& actions) {
                actions.throttle = move.throttle;
                actions.press = move.press;
            });
        }
        // Asked only after the move has gone to the link, so a last press is not held back by the
        // quit.
        if (rider_.done() && session_ != nullptr) {
            session_->request_quit();
        }
        last_time_s_ = sample.time_s;
    }

    [[nodiscard]] double last_time_s() const { return last_time_s_; }

private:
    trip_rider& rider_;
    vqsim::live_link& link_;
    trip_result& result_;
    vqsim::ride_session* session_ = nullptr;
    // Stands in for the end of the ride when the rider never pressed to lock.
    double last_time_s_ = 0.0;
};

}  // namespace

trip_result ride_trip(const trip& recorded, uint64_t index, hostkit::controller_library& instance,
                      const trip_ride_options& options) {
    trip_result result;
    result.index = index;
    result.trip_id = recorded.id;
    result.source = recorded.source.text();

    // Needs at least one point, as the path starts from the first. It is not const because
    // speed_at() moves a cursor forward, so each ride needs a path of its own.
    recorded_path path(recorded);
    const vqsim::scenario ride = scenario_for(recorded, path, index, options);
    trip_rider rider(path, vqsim::metres_per_second(SPEED_UNIT));
    vqsim::live_link link(vqsim::live_link::views::not_read);
    trip_watch watch(rider, link, result);
    // Declared after the link and the watch, so it is destroyed before them and what it was given
    // outlives it.
    vqsim::ride_session session(ride, {.library = {}, .instance = &instance, .pace = {}, .live = &link});
    watch.attach(session);
    session.observe(watch);
    const vqsim::ride_outcome ridden = session.ride();
    const hostkit::run_outcome& outcome = ridden.run;
    const vqsim::ride_summary& summary = ridden.summary;

    result.controller = end_of(outcome.end);
    if (result.controller != controller_end::ok) {
        result.controller_detail = outcome.describe();
    }
    result.recorded_ms = to_ms(path.duration_s());
    result.recorded_cm = to_cm(path.length_m());
    // Each zone is rounded by itself, so the zones may add up to a few units more or less than the
    // trip's own total.
    for (size_t zone = 0; zone < hostkit::ZONE_COUNT; ++zone) {
        result.recorded_zone_ms[zone] = to_ms(path.zone_time_s()[zone]);
        result.recorded_zone_cm[zone] = to_cm(path.zone_distance_m()[zone]);
        result.simulated_zone_ms[zone] = to_ms(summary.per_zone[zone].time_s);
        result.simulated_zone_cm[zone] = to_cm(summary.per_zone[zone].distance_m);
    }
    result.simulated_cm = to_cm(summary.distance_m);
    // Without an unlock, times count from the start of the ride.
    const double unlocked_s = rider.unlocked_at_s().value_or(0.0);
    // Unlocked at 4.2 s and pressed at 604.7 s gives 600500 ms; without a press the last cycle
    // seen ends the ride.
    const double ended_s = rider.lock_pressed_at_s().value_or(watch.last_time_s());
    result.simulated_ms = to_ms(ended_s - unlocked_s);
    result.final_lock = rider.final_lock();
    result.final_refusal = rider.final_refusal();
    result.final_place = rider.final_place();
    result.final_zone = rider.final_zone();
    result.stopped = rider.stopped();
    if (result.stopped) {
        result.stopped_at = rider.stopped_at();
        result.stopped_at_ms = to_ms(rider.stopped_at_s() - unlocked_s);
    }
    // Every monitor, with or without findings, so a row says "none found" rather than nothing.
    result.monitors_available = true;
    // The rules form the outer loop, so the monitors come in the same order in each result.
    for (const vqsim::monitor_rule rule : vqsim::MONITOR_RULES) {
        monitor_findings findings{.monitor = std::string(vqsim::monitor_rule_name(rule)), .count = 0, .first_at_ms = 0,
                                  .first_where = {}, .first_text = {}};
        for (const vqsim::monitor_finding& finding : summary.findings) {
            if (finding.rule != rule) {
                continue;
            }
            // The count is compared before it grows, so only the first match in the summary's
            // order fills the first_ fields, while later ones are just counted.
            if (findings.count++ == 0) {
                findings.first_at_ms = to_ms(finding.from_s - unlocked_s);
                findings.first_where = {finding.latitude, finding.longitude};
                findings.first_text = finding.text;
            }
        }
        result.monitors.push_back(std::move(findings));
    }
    // Holds one optional time per mark, under the same index as the path's marks.
    const auto& times = rider.mark_times();
    const auto& marks = path.marks();
    for (size_t i = 0; i + 1 < marks.size(); ++i) {
        // A stretch counts only when the rider reached both its ends, so a ride given up midway
        // adds nothing for the rest of the path.
        if (times[i] && times[i + 1]) {
            const double simulated_s = *times[i + 1] - *times[i];
            const double recorded_s = marks[i + 1].time_s - marks[i].time_s;
            // A stretch recorded in 20 s and ridden in 26.5 s gives 6500; ridden in 18 s it gives
            // -2000.
            result.time_lost.push_back(
                {.where = {(marks[i].where.latitude + marks[i + 1].where.latitude) / 2.0,
                           (marks[i].where.longitude + marks[i + 1].where.longitude) / 2.0},
                 .lost_ms = to_ms(simulated_s - recorded_s)});
        }
    }
    return result;
}

}  // namespace fleet
