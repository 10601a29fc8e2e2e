// The simulator's host as a whole, with the real controller: the clock it
// keeps, where a ride stops, what reaches the observers, and that a ride
// can be repeated exactly.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <string>
#include <vector>

#include "hostkit/controller_library.h"
#include "sim/ride/ride_session.h"
#include "sim/scenario/scenario_file.h"

namespace {

using namespace vqsim;

// Keeps what it is given, as text, for comparison.
class keeping_observer final : public ride_observer {
public:
    explicit keeping_observer(bool wants = false) : calls_(wants) {}
    void on_cycle(const cycle_sample& s) override {
        samples.push_back(s);
        text += fmt::format("{} {} {} {} {} {} {:.17g} {:.17g} {} {}|{}\n", s.cycle, s.time_s, s.clock_ms, s.motor,
                            s.throttle_count, s.battery_count, s.latitude, s.longitude, zone_name(s.zone), s.display_line1,
                            s.display_line2);
    }
    void on_event(const ride_event& e) override {
        events.push_back(e);
        text += fmt::format("{} {} {}\n", event_kind_name(e.kind), e.time_s, e);
    }
    void on_call(const hostkit::host_call& /*call*/, double /*time_s*/) override { ++calls; }
    void on_finish(const ride_summary& s) override { summary = s; }
    [[nodiscard]] bool wants_calls() const override { return calls_; }

    std::vector<cycle_sample> samples;
    std::vector<ride_event> events;
    std::string text;
    uint64_t calls = 0;
    ride_summary summary;

private:
    bool calls_;
};

ride_outcome ride_text(const std::string& text, const std::vector<ride_observer*>& observers) {
    const scenario ride = read_scenario_text(text, "test.toml");
    ride_session session(ride);
    for (ride_observer* observer : observers) {
        session.observe(*observer);
    }
    ride_outcome outcome = session.ride();
    EXPECT_EQ(outcome.run.end, hostkit::run_end::stopped) << outcome.run.describe();
    return outcome;
}

const std::string CITY_RIDE = R"(
end = 60
[button]
presses = [{at = 4}, {at = 30}]
[throttle]
timeline = [[0, 0], [5, 0], [6, 1]]
[battery]
drain_pct_per_km = 5
[position]
route = [[38.8865, -77.0320], [38.8865, -77.0345], [38.8900, -77.0345]]
faults = [{kind = "noise", from = 20, to = 40, metres = 20, seed = 9}]
)";

TEST(RideHost, TheSameScenarioGivesTheSameRide) {
    keeping_observer first;
    keeping_observer second;
    ride_text(CITY_RIDE, {&first});
    ride_text(CITY_RIDE, {&second});
    ASSERT_GT(first.samples.size(), 1000U);
    EXPECT_EQ(first.text, second.text);
}

TEST(RideHost, AQuietCycleLastsThirtyShortWaits) {
    for (const double unit_us : {100.0, 50.0}) {
        keeping_observer kept;
        ride_text(fmt::format("end = 5\n[settings]\nwait_short_us = {}\n", unit_us), {&kept});
        ASSERT_GE(kept.samples.size(), 10U);
        // The dashboard at rest is 27 characters: 2 + 27 waits for the refresh, one to end the cycle.
        const cycle_sample& a = kept.samples[5];
        const cycle_sample& b = kept.samples[6];
        EXPECT_NEAR(b.time_s - a.time_s, 30 * 10 * unit_us * 1e-6, 1e-9) << "unit " << unit_us << " us";
        EXPECT_EQ(a.display_line1, "Speed: 0.0");
        EXPECT_EQ(a.display_line2, "Battery: 100.0%");
    }
}

TEST(RideHost, StopsAsTheFirstCycleAfterTheEndBegins) {
    keeping_observer kept;
    const ride_outcome outcome = ride_text("end = 10\n", {&kept});
    ASSERT_FALSE(kept.samples.empty());
    EXPECT_LT(kept.samples.back().time_s, 10.0);
    EXPECT_GE(kept.samples.back().time_s, 10.0 - 0.031);
    EXPECT_EQ(outcome.summary.cycles, kept.samples.size());
    EXPECT_EQ(kept.summary.cycles, kept.samples.size()) << "on_finish saw the summary";
}

TEST(RideHost, TheClockStartsWhereTheSettingsSayAndWraps) {
    keeping_observer kept;
    ride_text("end = 8\n[settings]\nclock_start_ms = 4294964296\n", {&kept});  // wraps at 3 s
    ASSERT_FALSE(kept.samples.empty());
    const cycle_sample& first = kept.samples.front();
    EXPECT_EQ(first.clock_ms, static_cast<uint32_t>(4294964296ULL + static_cast<uint64_t>(first.time_s * 1000)));
    EXPECT_LT(kept.samples.back().clock_ms, 6000U);
}

TEST(RideHost, HostCallsReachOnlyObserversThatWantThem) {
    keeping_observer with_calls(true);
    keeping_observer without_calls(false);
    const ride_outcome outcome = ride_text("end = 5\n", {&with_calls, &without_calls});
    EXPECT_EQ(without_calls.calls, 0U);
    // Every call but the final clock reading, which ends the ride unseen.
    EXPECT_EQ(with_calls.calls + 1, outcome.run.host_calls);
}

TEST(RideHost, EventsTellTheRideAsTheRiderLivesIt) {
    keeping_observer kept;
    const ride_outcome outcome = ride_text(CITY_RIDE, {&kept});
    std::vector<std::string> kinds;
    for (const ride_event& event : kept.events) {
        if (event.kind != event_kind::display) {
            kinds.push_back(fmt::format("{}: {}", event_kind_name(event.kind), event));
        }
    }
    const std::vector<std::string> expected{
        "press: press accepted: unlocks",
        "unlock: unlocked at speed 0.00",
        "lamps: unlocked lamp on, locked lamp off",
        "fault: fault begins: position receiver noisy, from 20 s to 40 s",
        "press: press accepted: refused",
        "refusal: refused at speed 10.00 outside every zone: \"Too fast to lock\"",
        "fault: fault ends: position receiver noisy, from 20 s to 40 s",
        // The safety monitors: the noise as one stretch, however it flickers.
        "finding: zone-mismatch: the fix put the vehicle in the reduced-speed zone while it was in no zone, from "
        "39.175 s to 39.505 s, from (38.886500, -77.033378)",
        "finding: fix-off-position: the fix up to 70.4 m from the true position from 20.031 s to 39.985 s, from "
        "(38.886500, -77.032390)",
        "zone-entry: entered the reduced-speed zone (limit 4.0)",
        "finding: over-speed-limit: 8.673 s above the limit of the reduced-speed zone from 50.575 s to 59.248 s, up "
        "to speed 9.98, from (38.886500, -77.033966)",
    };
    EXPECT_EQ(kinds, expected);
    // A display change carries the two lines as the rider sees them, the splash first.
    const auto display = std::find_if(kept.events.begin(), kept.events.end(),
                                      [](const ride_event& e) { return e.kind == event_kind::display; });
    ASSERT_NE(display, kept.events.end());
    EXPECT_EQ(display->cycle, 0U);
    EXPECT_EQ(display->display_line1, "Starting up");
    EXPECT_EQ(display->display_line2, "");
    EXPECT_EQ(outcome.summary.refusals, 1);
    EXPECT_EQ(outcome.summary.lock_changes, 1);
    EXPECT_GT(outcome.summary.per_zone[hostkit::zone_index(hostkit::zone::reduced_speed)].distance_m, 0.0);
}

// A quiet sample is one where nothing but the cycle and its times moved on;
// the narrator and the monitors skip work on its word, so it must never be
// claimed for a cycle where something changed.
bool same_but_time(const cycle_sample& a, const cycle_sample& b) {
    return a.throttle_count == b.throttle_count && a.throttle == b.throttle && a.battery_count == b.battery_count &&
           a.battery_pct == b.battery_pct && a.button == b.button && a.motor == b.motor &&
           a.commanded_speed == b.commanded_speed && a.vehicle_speed == b.vehicle_speed &&
           a.speed_limit == b.speed_limit && a.zone == b.zone && a.latitude == b.latitude &&
           a.longitude == b.longitude && a.reported_latitude == b.reported_latitude &&
           a.reported_longitude == b.reported_longitude && a.unlocked_lamp == b.unlocked_lamp &&
           a.locked_lamp == b.locked_lamp && a.refusal_shown == b.refusal_shown && a.distance_m == b.distance_m &&
           a.display_line1 == b.display_line1 && a.display_line2 == b.display_line2 && !b.refusal_posted &&
           !b.display_changed && !b.display_overflowed && b.alert_text.empty();
}

TEST(RideHost, ACycleIsQuietExactlyWhenNothingButTheTimeMoved) {
    keeping_observer kept;
    ride_text(CITY_RIDE, {&kept});
    ASSERT_GT(kept.samples.size(), 1000U);
    size_t quiet = 0;
    EXPECT_FALSE(kept.samples.front().quiet);
    for (size_t i = 1; i < kept.samples.size(); ++i) {
        const cycle_sample& sample = kept.samples[i];
        // The position noise makes most of 20 s to 40 s differ; a NaN is not in this ride.
        ASSERT_EQ(sample.quiet, same_but_time(kept.samples[i - 1], sample)) << "cycle " << sample.cycle;
        quiet += sample.quiet ? 1 : 0;
    }
    EXPECT_GT(quiet, 50U) << "standing before the throttle opens";
}

// A fault the ride starts is written into a window the devices had already
// read past: the readings they held must give way to it at once.
TEST(RideHost, AFaultTheRideStartsReachesReadingsThatHeld) {
    keeping_observer kept;
    ride_text(R"(
end = 20
[button]
presses = [{at = 4}]
[throttle]
timeline = [[0, 0], [5, 0], [6, 1]]
faults = [{kind = "over-range", at_speed = 2.0, lasting = 1, count = 65535}]
[position]
# Fixes that stand still: the receiver repeats its reply while the speed rises.
fixes = [[0, 38.8800, -77.0200], [100, 38.8800, -77.0200]]
faults = [{kind = "jump", at_speed = 3.0, lasting = 1, latitude = 0.001}]
)",
              {&kept});
    const auto first = [&](const std::function<bool(const cycle_sample&)>& found) {
        return std::find_if(kept.samples.begin(), kept.samples.end(), found);
    };
    const auto at_two = first([](const cycle_sample& s) { return s.commanded_speed >= 2.0; });
    const auto over_range = first([](const cycle_sample& s) { return s.throttle_count == 65535; });
    ASSERT_NE(at_two, kept.samples.end());
    ASSERT_NE(over_range, kept.samples.end());
    EXPECT_EQ(over_range->cycle, at_two->cycle + 1) << "the cycle after the one that reached the speed";
    const auto at_three = first([](const cycle_sample& s) { return s.commanded_speed >= 3.0; });
    const auto jumped = first([](const cycle_sample& s) { return s.reported_latitude > s.latitude + 0.0005; });
    ASSERT_NE(at_three, kept.samples.end());
    ASSERT_NE(jumped, kept.samples.end());
    EXPECT_EQ(jumped->cycle, at_three->cycle + 1);
}

}  // namespace

namespace {

// The interactive plumbing without a screen: actions posted from another
// thread reach the devices, the view comes back, and a quit ends the ride.
// Start-up first, then each zone's cycles: together, the whole ride.
TEST(RideHost, TheSummaryRowsAddUpToTheWholeRide) {
    const ride_outcome outcome = ride_text(CITY_RIDE, {});
    const ride_summary& summary = outcome.summary;
    double total_s = summary.startup_s;
    for (const zone_totals& totals : summary.per_zone) {
        total_s += totals.time_s;
    }
    EXPECT_GT(summary.startup_s, 3.0) << "the splash takes 3 s of waits and its bytes";
    EXPECT_NEAR(total_s, summary.duration_s, 1e-9);
}

TEST(RideHost, ALiveRiderUnlocksRidesAndQuits) {
    scenario ride = read_scenario_text("end = 1000000\n", "live.toml");
    live_link link;
    ride_options options;
    options.pace = {.realtime = true, .speed = 50.0};
    options.live = &link;
    ride_session session(ride, options);
    const auto wait_until = [&](const std::function<bool(const rider_view&)>& done) {
        for (int i = 0; i < 2000 && !done(link.view()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done(link.view());
    };
    const ride_outcome outcome = session.ride([&](hostkit::controller_run&) {
        EXPECT_TRUE(wait_until([](const rider_view& view) { return view.cycle > 10; }));
        link.act([](rider_actions& actions) {
            actions.press = true;
            actions.throttle = 0.4;
        });
        EXPECT_TRUE(wait_until([](const rider_view& view) { return view.commanded_speed >= 3.9; }));
        link.act([](rider_actions& actions) { actions.place = geo_point{38.8800, -77.0400}; });
        EXPECT_TRUE(wait_until([](const rider_view& view) { return view.zone == hostkit::zone::reduced_speed; }));
        session.request_quit();
    });
    EXPECT_EQ(outcome.run.end, hostkit::run_end::stopped);
    EXPECT_EQ(outcome.summary.lock_changes, 1);
    // Throttle 0.4 of the limit 10, and then of 4 in the reduced-speed zone: never above 4.
    EXPECT_GE(outcome.summary.top_speed, 3.9);
    EXPECT_LE(outcome.summary.top_speed, 4.0 + 1e-9);
}

}  // namespace
