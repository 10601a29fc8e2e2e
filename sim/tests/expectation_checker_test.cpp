// Expectations decided over a made-up ride, sample by sample: which cycle
// an instant reads, what a span needs, and what a failure says.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/record/ground_distance.h"
#include "sim/ride/expectation_checker.h"
#include "sim/scenario/scenario_file.h"

namespace {

using namespace vqsim;

// The position cases repeat this starting point as text in their expectations, so a change here
// has to be made there too.
constexpr double START_LATITUDE = 38.88;
constexpr double START_LONGITUDE = -77.02;

// A cycle every half second for 20 s: locked until 5 s, then speeding up
// by 0.5 a second to 5.0 at 10 s, heading north at that many metres a
// second; "Too fast to lock" from 10 s; in the reduced-speed zone from 12 s.
// The fix agrees with the truth on the zone. `distance_m`: before the cycle.
cycle_sample sample_at(double time_s, double distance_m) {
    cycle_sample sample;
    sample.time_s = time_s;
    // The speed climbs from the very first cycle, locked or not: 1.5 at 3 s and 4.25 at 8.5 s, the
    // first cycle above a limit of 4.0.
    sample.commanded_speed = time_s < 10.0 ? time_s * 0.5 : 5.0;
    // The cast cuts the fraction off: a speed of 5.0 gives 2047.5 and so 2047, and 2.75 at 5.5 s
    // gives 1126.125 and so 1126. The motor cases name these exact values.
    sample.motor = static_cast<uint32_t>(sample.commanded_speed / 10.0 * 4095.0);
    sample.vehicle_speed = sample.commanded_speed;
    sample.locked_lamp = time_s < 5.0;
    sample.unlocked_lamp = !sample.locked_lamp;
    sample.zone = time_s >= 12.0 ? hostkit::zone::reduced_speed : hostkit::zone::none;
    // The cycle's own half second is added before the position is worked out, so a sample stands
    // where its cycle ends. The sum is 21.375 m at 9 s, 26.25 m at 10 s and 76.25 m at 20 s,
    // figures the distance and position cases rely on.
    distance_m += sample.commanded_speed * 0.5;
    sample.distance_m = distance_m;
    sample.latitude = START_LATITUDE + distance_m / METRES_PER_DEGREE;
    sample.longitude = START_LONGITUDE;
    // The reported fix is set apart from the true position, which has moved only some tens of
    // metres by then. The applied limit is judged from this fix: the first pair gives the limit
    // 4.0, the second gives 10.
    sample.reported_latitude = sample.zone == hostkit::zone::reduced_speed ? 38.88 : 38.87;  // the fix agrees on the zone
    sample.reported_longitude = sample.zone == hostkit::zone::reduced_speed ? -77.04 : -77.02;
    if (time_s < 10.0) {
        // The display rounds to one decimal, so the speed 4.75 at 9.5 s is shown as 4.8. Failure
        // texts about the speed itself print the full value instead.
        sample.display_line1 = fmt::format("Speed: {:.1f}", sample.commanded_speed);
        sample.display_line2 = "Battery: 100.0%";
    } else {
        // The second line stays empty from 10 s on, so display_is matches the first line alone,
        // with no line break after it.
        sample.display_line1 = "Too fast to lock";
    }
    return sample;
}

struct checker_case {
    // Also becomes the gtest case name, so it has to be unique in the table and made of letters,
    // digits and underscores only.
    const char* name;
    // The text passes through two readers. A line break inside a TOML string is written "\\n"
    // here, so that C++ leaves "\n" for TOML to turn into the break. A backslash meant for a
    // pattern needs four.
    const char* expectation;          // the body of an [[expect]] table
    std::vector<ride_event> events;   // alerts, refusals, presses, faults, at their times
    bool passes;
    // Compared in full, and empty for a case that passes.
    const char* detail;               // of a failure
    // These are the instants that after = "press" counts from. The expectation presses = N counts
    // press events instead, the presses that were accepted, so a case fills in whichever of the
    // two it tests. The default lets the other cases leave it out.
    std::vector<double> presses = {};  // when the rider presses
};

// By name: gtest would otherwise print the bytes, padding included.
void PrintTo(const checker_case& c, std::ostream* out) { *out << c.name; }

// Sets what an alert, a refusal, a press or a fault needs. An event that changes the display gets
// its lines from the caller afterwards, because they are separate fields from the text.
ride_event event(event_kind kind, double time_s, const char* text = "") {
    ride_event made;
    made.kind = kind;
    made.time_s = time_s;
    made.text = text;
    return made;
}

// Rides the made-up ride through a checker of one expectation, stopping after `last_s`.
expectation_result decide(const std::string& body, const std::vector<ride_event>& events,
                          const std::vector<double>& presses, double last_s = 20.0, bool interrupted = false) {
    // The end of 100 s lies beyond the instants and spans the tests use, up to 50 s, even though
    // the made-up ride stops at last_s. An expectation without a window covers the whole ride.
    const scenario ride = read_scenario_text(fmt::format("end = 100\n[[expect]]\n{}\n", body), "case.toml");
    expectation_checker checker(ride.expectations, presses);
    size_t next_event = 0;
    double distance_m = 0.0;
    for (int step = 0; step * 0.5 <= last_s; ++step) {
        const double time_s = step * 0.5;
        // Events up to and including a cycle's time are handed over before that cycle, so an event
        // at 7.0 s comes ahead of the cycle at 7.0 s. The index only moves forward, so a case must
        // list its events in order of time: an early one listed after a late one would be held
        // back with it.
        while (next_event < events.size() && events[next_event].time_s <= time_s) {
            checker.on_event(events[next_event++]);
        }
        const cycle_sample sample = sample_at(time_s, distance_m);
        // Each sample carries the distance at its cycle's end, which the next one starts from.
        // Without this the vehicle would never get further than one cycle's travel.
        distance_m = sample.distance_m;
        checker.on_cycle(sample);
    }
    const std::vector<expectation_result> results = checker.finish(last_s, interrupted);
    // ASSERT_EQ cannot be used in a function that returns a value, so the test goes on after a
    // wrong size. The at() below then throws on an empty list instead of reading past it.
    EXPECT_EQ(results.size(), 1U);
    return results.at(0);
}

class ExpectationCheckerCases : public testing::TestWithParam<checker_case> {};

TEST_P(ExpectationCheckerCases, DecideAsTheRideGoes) {
    const checker_case& c = GetParam();
    const expectation_result result = decide(c.expectation, c.events, c.presses);
    EXPECT_EQ(result.passed, c.passes) << result.description;
    // The made-up ride runs to its end uninterrupted, so a verdict is due in each case, even when
    // nothing in the span could be judged: that counts as failed, not as undecided.
    EXPECT_FALSE(result.undecided);
    EXPECT_EQ(result.detail, c.detail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectationCheckerCases,
    testing::Values(
        checker_case{"speed_limit_kept", "between = [12, 20]\nspeed_at_most = 5.0", {}, true, ""},
        checker_case{"speed_limit_broken_at_first_cycle_over", "speed_at_most = 4.0", {}, false,
                     "at 8.5 s the speed was 4.25"},
        // Failure texts carry the value as it was, not rounded to look like a pass.
        checker_case{"speed_shown_at_full_precision", "at = 0.5\nspeed_at_most = 0.2499999", {}, false,
                     "at 0.5 s the speed was 0.25"},
        checker_case{"instant_reads_the_last_cycle_begun_by_then", "at = 4.9\nlock = \"locked\"", {}, true, ""},
        checker_case{"instant_just_after_the_change", "at = 5.2\nlock = \"locked\"", {}, false,
                     "at 5.2 s the vehicle was unlocked"},
        checker_case{"instant_display", "at = 11\ndisplay = \"Too fast\"", {}, true, ""},
        checker_case{"instant_display_wrong", "at = 3\ndisplay = \"Too fast\"", {}, false,
                     "at 3 s the display showed 'Speed: 1.5 | Battery: 100.0%'"},
        checker_case{"display_across_lines_with_cr_lf", "at = 3\ndisplay = \"1.5\\r\\nBattery\"", {}, true, ""},
        checker_case{"display_across_lines_with_lf", "at = 3\ndisplay = \"1.5\\nBattery\"", {}, true, ""},
        checker_case{"display_is_the_whole_screen", "at = 3\ndisplay_is = \"Speed: 1.5\\r\\nBattery: 100.0%\"", {},
                     true, ""},
        checker_case{"display_is_not_a_part", "at = 3\ndisplay_is = \"Speed: 1.5\"", {}, false,
                     "at 3 s the display showed 'Speed: 1.5 | Battery: 100.0%'"},
        checker_case{"display_is_one_line", "at = 11\ndisplay_is = \"Too fast to lock\"", {}, true, ""},
        checker_case{"display_matches_a_pattern", "between = [0, 9]\ndisplay_matches = \"^Speed: [34]\\\\.5\\nBattery\"",
                     {}, true, ""},
        checker_case{"display_never_matches", "between = [0, 9]\ndisplay_matches = \"^Speed: 9\"", {}, false,
                     "nothing shown matched /^Speed: 9/"},
        checker_case{"span_display_never_seen", "between = [0, 9]\ndisplay = \"Too fast\"", {}, false,
                     "'Too fast' never appeared"},
        // A span no cycle begins in has judged nothing.
        checker_case{"span_without_a_cycle", "between = [5.1, 5.2]\nspeed_at_most = 0", {}, false,
                     "no cycle in the span"},
        checker_case{"count_over_a_span_without_a_cycle", "between = [5.1, 5.2]\nrefusals = 0", {}, false,
                     "no cycle in the span"},
        checker_case{"motor_value", "at = 10\nmotor = 2047", {}, true, ""},
        checker_case{"motor_value_wrong", "at = 10\nmotor = 2048", {}, false, "at 10 s the motor value was 2047"},
        checker_case{"motor_at_most_over_a_span", "between = [0, 6]\nmotor_at_most = 1100", {}, false,
                     "at 5.5 s the motor value was 1126"},
        checker_case{"distance_by_an_instant", "at = 10\ndistance_at_least = 22.5", {}, true, ""},
        checker_case{"distance_inside_a_span", "between = [10, 20]\ndistance_at_least = 50", {}, true, ""},
        checker_case{"distance_inside_a_span_short", "between = [10, 12]\ndistance_at_least = 12", {}, false,
                     "the vehicle travelled 10 m"},
        checker_case{"distance_at_most_exceeded", "distance_at_most = 20", {}, false,
                     "by 9 s the vehicle had travelled 21.375 m"},
        checker_case{"position_near", "at = 2\nposition = [38.88, -77.02]\nwithin_m = 2", {}, true, ""},
        checker_case{"position_far", "at = 20\nposition = [38.88, -77.02]\nwithin_m = 50", {}, false,
                     "at 20 s the vehicle was at (38.880684965409024, -77.02), 76.2499999999418 m away"},
        checker_case{"applied_limit", "between = [12, 20]\nspeed_limit = 4.0", {}, true, ""},
        checker_case{"applied_limit_outside", "at = 11\nspeed_limit = 4.0", {}, false,
                     "at 11 s the fix (38.87, -77.02) gave the limit 10"},
        checker_case{"moving_inside_a_zone", "never_moves_in = \"reduced-speed\"", {}, false,
                     "at 12.5 s the vehicle was moving inside the reduced-speed zone at speed 5"},
        checker_case{"standing_outside_the_zone", "never_moves_in = \"no-drive\"", {}, true, ""},
        checker_case{"alert_once_in_time", "alert = \"once\"\nbetween = [5, 10]", {event(event_kind::alert, 7.0)}, true,
                     ""},
        checker_case{"alert_once_too_early", "alert = \"once\"\nbetween = [5, 10]", {event(event_kind::alert, 3.0)},
                     false, "the alert went out at 3 s"},
        checker_case{"alert_once_missing", "alert = \"once\"", {}, false, "no alert went out"},
        checker_case{"alert_never_outside_the_window", "alert = \"never\"\nbetween = [10, 20]",
                     {event(event_kind::alert, 3.0)}, true, ""},
        checker_case{"refusals_counted_in_the_window", "refusals = 1\nbetween = [10, 20]",
                     {event(event_kind::refusal, 2.0), event(event_kind::refusal, 15.0)}, true, ""},
        checker_case{"refusals_miscounted", "refusals = 1",
                     {event(event_kind::refusal, 2.0), event(event_kind::refusal, 15.0)}, false,
                     "2 refusals appeared"},
        checker_case{"presses_accepted", "presses = 2",
                     {event(event_kind::press, 4.0), event(event_kind::press, 15.0)}, true, ""},
        checker_case{"presses_miscounted", "presses = 1\nbetween = [0, 10]", {}, false, "0 presses were accepted"},
        // Timed: each event in the window must be followed by the condition within the time given.
        checker_case{"refusal_shows_soon_after_the_press", "after = \"press\"\nwithin = 0.5\ndisplay = \"Too fast\"", {},
                     true, "", {10.0}},
        checker_case{"refusal_shows_too_late", "after = \"press\"\nwithin = 0.4\ndisplay = \"Too fast\"", {}, false,
                     "after the press at 9.2 s, not within 0.4 s: at 9.5 s the display showed "
                     "'Speed: 4.8 | Battery: 100.0%'",
                     {9.2}},
        checker_case{"presses_outside_the_window_do_not_count",
                     "between = [12, 20]\nafter = \"press\"\nwithin = 1\nlock = \"locked\"", {}, false,
                     "no press in the span", {3.0}},
        checker_case{"slows_soon_after_entering_a_zone",
                     "after = \"entering reduced-speed\"\nwithin = 1\nspeed_at_most = 5.0", {}, true, ""},
        checker_case{"does_not_slow_after_entering", "after = \"entering reduced-speed\"\nwithin = 6\nspeed_at_most = 4.0",
                     {}, false, "after the zone entry at 12 s, not within 6 s: at 18 s the speed was 5"},
        checker_case{"zone_never_entered", "after = \"entering no-drive\"\nwithin = 6\nspeed_at_most = 0", {}, false,
                     "the vehicle never entered the no-drive zone in the span"},
        checker_case{"locks_after_a_fault", "after = \"fault\"\nwithin = 1\nlock = \"unlocked\"",
                     {event(event_kind::fault, 3.0, "fault begins: throttle open circuit")}, false,
                     "after the fault start at 3 s, not within 1 s: at 4 s the vehicle was locked"}),
    [](const testing::TestParamInfo<checker_case>& param) { return std::string(param.param.name); });

// Ctrl-C: what the ride had not reached yet is neither passed nor failed.
TEST(ExpectationChecker, ARideCutShortLeavesOpenWindowsUndecided) {
    // There are three outcomes, passed, failed and undecided, and an undecided result must also
    // read as not passed.
    struct cut_case {
        const char* expectation;
        bool undecided;
        bool passed;
    };
    // The ride stops at 12 s. What a later cycle could still overturn stays open, such as a limit
    // kept so far or a count of 0 refusals. What no later cycle can change is settled: the speed
    // passed 1 at 2.5 s, and "Too fast" was seen at 10 s, although both spans run to 50 s.
    const std::vector<cut_case> cases{
        {"speed_at_most = 10", true, false},                     // the whole ride, so far kept
        {"between = [0, 9]\nspeed_at_most = 10", false, true},   // closed before the stop
        {"between = [0, 50]\nspeed_at_most = 1", false, false},  // already broken
        {"at = 40\nlock = \"unlocked\"", true, false},           // not reached
        {"between = [5, 50]\nrefusals = 0", true, false},
        {"between = [5, 50]\ndisplay = \"Too fast\"", false, true},  // already seen
    };
    for (const cut_case& c : cases) {
        const expectation_result result = decide(c.expectation, {}, {}, 12.0, true);
        EXPECT_EQ(result.undecided, c.undecided) << c.expectation;
        EXPECT_EQ(result.passed, c.passed) << c.expectation;
        // Only the undecided text is checked here, since the table of cases above covers the
        // wording of failures.
        if (c.undecided) {
            EXPECT_EQ(result.detail, "the ride was stopped at 12 s, before it could be decided");
        }
    }
}

// An instant before the first cycle is judged on the start-up: the splash
// on the display, the vehicle locked and at rest.
TEST(ExpectationChecker, AnInstantDuringStartUpSeesTheSplash) {
    // The four expectations come back as results in this order, which the indexes at the end rely
    // on.
    const scenario ride = read_scenario_text(R"(
        end = 10
        [[expect]]
        at = 0.7
        display_is = "Starting up."
        [[expect]]
        at = 1.2
        display = "Starting up..."
        [[expect]]
        at = 1.0
        lock = "locked"
        [[expect]]
        at = 2.9
        speed_at_most = 0
    )",
                                             "splash.toml");
    expectation_checker checker(ride.expectations);
    // An instant sees the last text shown by then: 0.7 s reads the one from 0.504 s, and 1.2 s the
    // one from 1.006 s, with two dots. The second expectation asks for three dots and so must
    // fail.
    const std::vector<std::pair<double, const char*>> splash{
        {0.003, "Starting up"}, {0.504, "Starting up."}, {1.006, "Starting up.."}, {1.508, "Starting up..."}};
    for (const auto& [time_s, text] : splash) {
        ride_event shown = event(event_kind::display, time_s);
        // Display events carry the text in the display line, so the text argument of event() is
        // left empty.
        shown.display_line1 = text;
        checker.on_event(shown);
    }
    // The first cycle begins after the latest instant, 2.9 s, so the four instants have only the
    // start-up to be judged on.
    cycle_sample first = sample_at(3.05, 0.0);
    // The speed is small but not zero on purpose: if the instant at 2.9 s were judged on this
    // cycle instead of on the vehicle at rest, speed_at_most = 0 would fail.
    first.commanded_speed = 0.02;
    checker.on_cycle(first);
    const std::vector<expectation_result> results = checker.finish(3.05);
    // An assertion that ends the test, because the lines below index the four results.
    ASSERT_EQ(results.size(), 4U);
    EXPECT_TRUE(results[0].passed) << results[0].detail;
    EXPECT_FALSE(results[1].passed);
    EXPECT_EQ(results[1].detail, "at 1.2 s, during start-up, the display showed 'Starting up..'");
    EXPECT_TRUE(results[2].passed) << results[2].detail;
    EXPECT_TRUE(results[3].passed) << results[3].detail;
}

}  // namespace
