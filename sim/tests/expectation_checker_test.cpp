// Expectations decided over a made-up ride, sample by sample: which cycle
// an instant reads, what a span needs, and what a failure says.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/ride/expectation_checker.h"
#include "sim/scenario/scenario_file.h"

namespace {

using namespace vqsim;

// A cycle every half second for 20 s: locked until 5 s, then speeding up
// by 0.5 a second to 5.0 at 10 s; "Too fast to lock" from 10 s; in the
// reduced-speed zone from 12 s.
cycle_sample sample_at(double time_s, double distance_m) {
    cycle_sample sample;
    sample.time_s = time_s;
    sample.commanded_speed = time_s < 10.0 ? time_s * 0.5 : 5.0;
    sample.vehicle_speed = sample.commanded_speed;
    sample.locked_lamp = time_s < 5.0;
    sample.unlocked_lamp = !sample.locked_lamp;
    sample.zone = time_s >= 12.0 ? hostkit::zone::reduced_speed : hostkit::zone::none;
    sample.distance_m = distance_m;
    sample.display_line1 = time_s < 10.0 ? fmt::format("Speed: {:.1f}", sample.commanded_speed) : "Too fast to lock";
    return sample;
}

struct checker_case {
    const char* name;
    const char* expectation;          // the body of an [[expect]] table
    std::vector<ride_event> events;   // alerts and refusals, at their times
    bool passes;
    const char* detail;               // of a failure
};

// By name: gtest would otherwise print the bytes, padding included.
void PrintTo(const checker_case& c, std::ostream* out) { *out << c.name; }

ride_event event(event_kind kind, double time_s) {
    ride_event made;
    made.kind = kind;
    made.time_s = time_s;
    return made;
}

class ExpectationCheckerCases : public testing::TestWithParam<checker_case> {};

TEST_P(ExpectationCheckerCases, DecideAsTheRideGoes) {
    const checker_case& c = GetParam();
    const scenario ride = read_scenario_text(fmt::format("end = 100\n[[expect]]\n{}\n", c.expectation), "case.toml");
    expectation_checker checker(ride.expectations);
    size_t next_event = 0;
    double distance_m = 0.0;
    for (int step = 0; step <= 40; ++step) {
        const double time_s = step * 0.5;
        while (next_event < c.events.size() && c.events[next_event].time_s <= time_s) {
            checker.on_event(c.events[next_event++]);
        }
        const cycle_sample sample = sample_at(time_s, distance_m);
        distance_m += sample.commanded_speed * 0.5;
        checker.on_cycle(sample);
    }
    const std::vector<expectation_result> results = checker.finish(20.0);
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].passed, c.passes) << results[0].description;
    EXPECT_EQ(results[0].detail, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectationCheckerCases,
    testing::Values(
        checker_case{"speed_limit_kept", "between = [12, 20]\nspeed_at_most = 5.0", {}, true, ""},
        checker_case{"speed_limit_broken_at_first_cycle_over", "speed_at_most = 4.0", {}, false,
                     "at 8.500 s the speed was 4.25"},
        checker_case{"instant_reads_the_last_cycle_begun_by_then", "at = 4.9\nlock = \"locked\"", {}, true, ""},
        checker_case{"instant_just_after_the_change", "at = 5.2\nlock = \"locked\"", {}, false,
                     "at 5.200 s the vehicle was unlocked"},
        checker_case{"instant_display", "at = 11\ndisplay = \"Too fast\"", {}, true, ""},
        checker_case{"instant_display_wrong", "at = 3\ndisplay = \"Too fast\"", {}, false,
                     "at 3.000 s the display showed 'Speed: 1.5'"},
        checker_case{"span_display_never_seen", "between = [0, 9]\ndisplay = \"Too fast\"", {}, false,
                     "'Too fast' never appeared"},
        checker_case{"moving_inside_a_zone", "never_moves_in = \"reduced-speed\"", {}, false,
                     "at 12.500 s the vehicle was moving inside the reduced-speed zone at speed 5.00"},
        checker_case{"standing_outside_the_zone", "never_moves_in = \"no-drive\"", {}, true, ""},
        checker_case{"alert_once_in_time", "alert = \"once\"\nbetween = [5, 10]", {event(event_kind::alert, 7.0)}, true,
                     ""},
        checker_case{"alert_once_too_early", "alert = \"once\"\nbetween = [5, 10]", {event(event_kind::alert, 3.0)},
                     false, "the alert went out at 3.000 s"},
        checker_case{"alert_once_missing", "alert = \"once\"", {}, false, "no alert went out"},
        checker_case{"alert_never_outside_the_window", "alert = \"never\"\nbetween = [10, 20]",
                     {event(event_kind::alert, 3.0)}, true, ""},
        checker_case{"refusals_counted_in_the_window", "refusals = 1\nbetween = [10, 20]",
                     {event(event_kind::refusal, 2.0), event(event_kind::refusal, 15.0)}, true, ""},
        checker_case{"refusals_miscounted", "refusals = 1",
                     {event(event_kind::refusal, 2.0), event(event_kind::refusal, 15.0)}, false,
                     "2 refusals appeared"}),
    [](const testing::TestParamInfo<checker_case>& param) { return std::string(param.param.name); });

}  // namespace
