// Scenario files: what a correct file yields, and that every mistake names
// the place it was made and what is wrong.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "sim/scenario/scenario_file.h"

namespace {

using namespace vqsim;

// Feeds scenario texts to read_scenario_text and checks both outcomes. A table of broken texts
// drives one parameterised test: each row goes through error_of, and the message that comes back
// must match the row's to the last character, line and column included. A separate test reads one
// long correct text and compares the parsed fields, mainly those the reader has to convert,
// default or compose. The rows share no state, so a new mistake needs only a new row.
struct bad_file {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // The line and column in the message count into this text from 1, so adding a line or a space
    // here moves the expected place too.
    const char* text;
    const char* message;  // the whole message after the file name
};

// GoogleTest finds this through the argument's type, so it has to stay in the same namespace as
// bad_file. With it, a failing row is shown by its name.
void PrintTo(const bad_file& c, std::ostream* out) { *out << c.name; }

// Turns the outcome into a string that can be compared. A text that is accepted gives "no error",
// which matches no row, so a mistake that slips through fails with a readable difference. Only
// scenario_error is caught: an exception of another type leaves the function and fails the test by
// itself.
std::string error_of(const char* text) {
    try {
        // The result is dropped because only the throw matters. The second argument is the name
        // the messages start with; the scenario itself comes from memory.
        read_scenario_text(text, "ride.toml");
    } catch (const scenario_error& error) {
        // The text behind what() lives only as long as the exception, so it is copied into the
        // returned string before the handler ends.
        return error.what();
    }
    return "no error";
}

// Empty on purpose: it only carries the row to the test body, and the instantiation below refers
// to it by name.
class ScenarioFileErrors : public testing::TestWithParam<bad_file> {};

TEST_P(ScenarioFileErrors, NameThePlaceAndTheMistake) {
    // Compares whole messages, not fragments. For the "no_end" row the left side has to be
    // "ride.toml:1:1: the scenario needs 'end', ...", so rewording a message in the reader means
    // changing its row here.
    EXPECT_EQ(error_of(GetParam().text), std::string("ride.toml:") + GetParam().message);
}

// The place depends on the kind of mistake. An unknown key is reported where the key starts, a bad
// value where the value starts: in `end = "ten"` the opening quote is the seventh character, hence
// 1:7. A mistake that belongs to a whole inline entry points at its opening brace, as in `faults =
// [{from = 1}]`, where the brace is at column 11. An expectation lacking a check points at its
// [[expect]] header. Messages that list known keys, zones or monitors spell the full list, so
// adding one to the reader changes those rows as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScenarioFileErrors,
    testing::Values(
        bad_file{"syntax", "end = 10\nname = \"open\n", "2:13: Error while parsing string: unescaped control characters other than TAB (U+0009) are explicitly "
                 "prohibited"},
        bad_file{"no_end", "name = \"x\"\n", "1:1: the scenario needs 'end', the time in seconds the ride stops at"},
        bad_file{"unknown_top_key", "end = 10\nspeed = 3\n",
                 "2:1: unknown key 'speed' in the scenario (known: battery, button, clock, end, expect, name, position, "
                 "settings, throttle)"},
        bad_file{"unknown_section_key", "end = 10\n[battery]\nstart = 50\n",
                 "3:1: unknown key 'start' in [battery] (known: counts, drain_pct_per_km, drain_pct_per_min, faults, "
                 "start_pct)"},
        bad_file{"unknown_key_in_entry", "end = 10\n[button]\npresses = [{at = 1, held = 2}]\n",
                 "3:21: unknown key 'held' in [button].presses (known: at, hold)"},
        bad_file{"wrong_type", "end = \"ten\"\n", "1:7: 'end' in the scenario must be a number, not a string"},
        bad_file{"negative_end", "end = -1\n", "1:7: 'end' in the scenario must be above 0 s and at most 1e+07 s, not -1"},
        // Every time is bounded, so no cycle lasts 0 ns and no time overflows the nanosecond clock.
        bad_file{"end_overflows_the_clock", "end = 1e30\n",
                 "1:7: 'end' in the scenario must be above 0 s and at most 1e+07 s, not 1e+30"},
        bad_file{"wait_short_takes_no_time", "end = 10\n[settings]\nwait_short_us = 0.0001\n",
                 "3:17: 'wait_short_us' in [settings] must be at least 0.001 us and at most 100000 us, not 0.0001"},
        bad_file{"wait_short_overflows", "end = 10\n[settings]\nwait_short_us = 1e30\n",
                 "3:17: 'wait_short_us' in [settings] must be at least 0.001 us and at most 100000 us, not 1e+30"},
        bad_file{"press_far_future", "end = 10\n[button]\npresses = [{at = 1e30}]\n",
                 "3:18: 'at' in [button].presses must be at least 0 s and at most 1e+07 s, not 1e+30"},
        bad_file{"press_held_no_time", "end = 10\n[button]\npresses = [{at = 1, hold = 0}]\n",
                 "3:28: 'hold' in [button].presses must be above 0 s and at most 1e+07 s, not 0"},
        bad_file{"bounce_period_tiny", "end = 10\n[button]\nfaults = [{kind = \"bounce\", period_ms = 1e-300}]\n",
                 "3:41: 'period_ms' in [button].faults must be at least 0.01 ms and at most 10000 ms, not 1e-300"},
        bad_file{"fault_ends_far_future", "end = 10\n[throttle]\nfaults = [{kind = \"open-circuit\", to = 1e30}]\n",
                 "3:40: 'to' in [throttle].faults must be at least 0 s and at most 1e+07 s, not 1e+30"},
        bad_file{"timeline_far_future", "end = 10\n[throttle]\ntimeline = [[1e30, 1]]\n",
                 "3:13: times in [throttle].timeline must be at most 1e+07 s, not 1e+30"},
        bad_file{"lasting_without_a_start", "end = 10\n[position]\nfaults = [{kind = \"frozen\", lasting = 3}]\n",
                 "3:39: 'lasting' in [position].faults goes with 'on_entering' or 'at_speed'; a fault at a fixed time "
                 "takes 'from' and 'to'"},
        bad_file{"started_fault_with_from", "end = 10\n[position]\n"
                 "faults = [{kind = \"frozen\", on_entering = \"no-drive\", from = 3}]\n",
                 "3:62: a fault in [position].faults started by the ride takes 'lasting', not 'from'"},
        bad_file{"started_on_no_zone", "end = 10\n[throttle]\nfaults = [{kind = \"over-range\", on_entering = \"none\"}]\n",
                 "3:47: 'on_entering' names a zone: 'no-drive', 'no-parking' or 'reduced-speed'"},
        bad_file{"clock_jump_without_amount", "end = 10\n[clock]\nfaults = [{kind = \"jump\", from = 2}]\n",
                 "3:11: a clock jump needs 'by_ms', how far it jumps (negative: back)"},
        bad_file{"shift_too_far", "end = 10\n[position]\nfaults = [{kind = \"shift\", bytes = 16}]\n",
                 "3:36: 'bytes' in [position].faults must be from 1 to 15"},
        bad_file{"gpx_missing", "end = 10\n[position]\nroute_gpx = \"no-such-route.gpx\"\n",
                 "3:13: no-such-route.gpx: cannot read the GPX file: No such file or directory"},
        bad_file{"bad_choice", "end = 10\n[settings]\nspeed_unit = \"knots\"\n",
                 "3:14: 'speed_unit' in [settings] must be one of 'mph', 'km/h', not 'knots'"},
        bad_file{"clock_too_big", "end = 10\n[settings]\nclock_start_ms = 4294967296\n",
                 "3:18: 'clock_start_ms' in [settings] must be from 0 to 4294967295"},
        bad_file{"time_backwards", "end = 10\n[throttle]\ntimeline = [[0, 0], [5, 1], [4, 0]]\n",
                 "3:29: times in [throttle].timeline must not go backwards (4 s after 5 s)"},
        bad_file{"fraction_row_shape", "end = 10\n[throttle]\ntimeline = [[0, 0, 1]]\n",
                 "3:13: each entry of [throttle].timeline must be [time, value]"},
        bad_file{"negative_throttle", "end = 10\n[throttle]\ntimeline = [[0, -0.5]]\n",
                 "3:13: values in [throttle].timeline must be from 0 to 1e+06"},
        bad_file{"fault_without_kind", "end = 10\n[throttle]\nfaults = [{from = 1}]\n",
                 "3:11: each entry of [throttle].faults needs a 'kind'"},
        bad_file{"unknown_fault", "end = 10\n[position]\nfaults = [{kind = \"lost\"}]\n",
                 "3:19: 'kind' in [position].faults must be one of 'nan', 'inf', 'frozen', 'zero', 'jump', 'noise', "
                 "'shift', 'repeat', not 'lost'"},
        bad_file{"fault_ends_before_start", "end = 10\n[button]\nfaults = [{kind = \"stuck\", from = 5, to = 2}]\n",
                 "3:11: 'to' in [button].faults must lie after 'from'"},
        bad_file{"route_and_fixes", "end = 10\n[position]\nroute = [[1, 2]]\nfixes = [[0, 1, 2]]\n",
                 "4:9: [position] takes either a 'route' or 'fixes', not both"},
        bad_file{"point_off_the_globe", "end = 10\n[position]\nroute = [[91, 2]]\n",
                 "3:10: position.route holds a point off the globe (91, 2)"},
        bad_file{"battery_counts_and_drain", "end = 10\n[battery]\nstart_pct = 80\ncounts = [[0, 4000]]\n",
                 "4:10: [battery] takes either 'counts' or a start charge and drain, not both"},
        bad_file{"expectation_without_check", "end = 10\n[[expect]]\nat = 3\n",
                 "2:1: an expectation needs one of speed_at_most, speed_at_least, display, display_is, display_matches, "
                 "motor, motor_at_most, motor_at_least, distance_at_least, distance_at_most, position, speed_limit, "
                 "lock, zone, alert, never_moves_in, refusals, presses, monitor_silent"},
        bad_file{"expectation_two_checks", "end = 10\n[[expect]]\nspeed_at_most = 3\nlock = \"locked\"\n",
                 "4:8: an expectation checks one thing: 'speed_at_most' and 'lock' are both given"},
        bad_file{"expectation_at_and_between", "end = 10\n[[expect]]\nat = 1\nbetween = [1, 2]\nlock = \"locked\"\n",
                 "4:11: an expectation takes 'at' or 'between', not both"},
        bad_file{"span_check_at_instant", "end = 10\n[[expect]]\nat = 1\nalert = \"once\"\n",
                 "3:6: 'alert' is checked over a span: use 'between', not 'at'"},
        bad_file{"unknown_zone", "end = 10\n[[expect]]\nnever_moves_in = \"park\"\n",
                 "3:18: unknown zone 'park' (zones: 'none', 'no-drive', 'no-parking', 'reduced-speed')"},
        bad_file{"expectation_after_end", "end = 10\n[[expect]]\nat = 20\nlock = \"locked\"\n",
                 "3:6: 'at' is 20 s, after the ride's end at 10 s"},
        bad_file{"span_past_the_end", "end = 10\n[[expect]]\nbetween = [5, 12]\nlock = \"locked\"\n",
                 "3:11: 'between' runs to 12 s, past the ride's end at 10 s"},
        bad_file{"pattern_broken", "end = 10\n[[expect]]\ndisplay_matches = \"Speed: (\"\n",
                 "3:19: 'display_matches' is not a regular expression: Mismatched '(' and ')' in regular expression"},
        bad_file{"timed_without_within", "end = 10\n[[expect]]\nafter = \"press\"\nlock = \"locked\"\n",
                 "3:9: a timed expectation takes both 'after' (the event) and 'within' (seconds)"},
        bad_file{"timed_count", "end = 10\n[[expect]]\nafter = \"press\"\nwithin = 1\nrefusals = 1\n",
                 "3:9: 'refusals' cannot be timed after an event"},
        bad_file{"timed_after_unknown", "end = 10\n[[expect]]\nafter = \"brake\"\nwithin = 1\nlock = \"locked\"\n",
                 "3:9: 'after' must be 'press', 'fault' or 'entering ZONE', not 'brake'"},
        bad_file{"timed_after_unknown_zone", "end = 10\n[[expect]]\nafter = \"entering park\"\nwithin = 1\n"
                 "lock = \"locked\"\n",
                 "3:9: unknown zone 'park' (zones: 'none', 'no-drive', 'no-parking', 'reduced-speed')"},
        bad_file{"unknown_monitor", "end = 10\n[[expect]]\nmonitor_silent = \"speeding\"\n",
                 "3:18: unknown monitor 'speeding' (monitors: 'no-drive-intrusion', 'over-speed-limit', "
                 "'lock-in-no-parking', 'refused-outside-no-parking', 'fix-off-position', 'zone-mismatch')"},
        bad_file{"within_m_alone", "end = 10\n[[expect]]\nlock = \"locked\"\nwithin_m = 3\n",
                 "4:12: 'within_m' goes with 'position'"}),
    [](const testing::TestParamInfo<bad_file>& param) { return std::string(param.param.name); });

// Concentrates on values that differ from what was written: defaults filled in, units changed, two
// keys merged into one field, and descriptions composed from a check.
TEST(ScenarioFile, ReadsEverySectionOfAFullScenario) {
    // A raw string, so the quotes need no escapes; its leading newline and indentation are part of
    // the input, and TOML ignores them. Faults appear both as inline arrays and, for the battery,
    // as a [[battery.faults]] table, and both forms have to be read.
    const scenario ride = read_scenario_text(R"(
        # comments are allowed
        name = "full"
        end = 500
        [settings]
        wait_short_us = 50
        clock_start_ms = 4294967000
        speed_unit = "km/h"
        [button]
        presses = [{at = 4}, {at = 10, hold = 1.5}]
        faults = [{kind = "stuck", from = 20, to = 30, level = "released"}]
        [throttle]
        timeline = [[0, 0], [10, 0.5]]
        faults = [{kind = "open-circuit", from = 40, reads = "high"}]
        [battery]
        start_pct = 95
        drain_pct_per_min = 6
        [[battery.faults]]
        kind = "sag"
        pct = 4
        [position]
        fixes = [[0, 38.88, -77.02], [60, 38.89, -77.02]]
        faults = [{kind = "noise", metres = 3, seed = 42}]
        [[expect]]
        between = [40, 60]
        speed_at_most = 4.0
        [[expect]]
        alert = "once"
        between = [300, 400]
    )",
                                             "full.toml");
    EXPECT_EQ(ride.name, "full");
    EXPECT_DOUBLE_EQ(ride.settings.wait_short_us, 50.0);
    // Just 295 below the largest 32-bit value, so it would not survive a trip through a signed
    // 32-bit integer. A clock starting here wraps to 0 after 296 ms.
    EXPECT_EQ(ride.settings.clock_start_ms, 4294967000U);
    EXPECT_EQ(ride.settings.speed_unit, "km/h");
    // ASSERT stops the test on a wrong size, because the next line indexes the vector and an empty
    // one would be read out of bounds.
    ASSERT_EQ(ride.button.presses.size(), 2U);
    // The first press gives no 'hold', so this is the default of 0.1 s; only the second press sets
    // its own, 1.5 s.
    EXPECT_DOUBLE_EQ(ride.button.presses[0].hold_s, 0.1);
    // Two keys make one value: kind "stuck" with level "released" selects stuck_released. at()
    // throws on an empty list, so a lost fault fails the test instead of reading past the end.
    EXPECT_EQ(ride.button.faults.at(0).kind, button_fault_kind::stuck_released);
    ASSERT_EQ(ride.throttle.counts.size(), 2U);
    // Full scale is 4095 counts, so 0.5 becomes 0.5 * 4095 = 2047.5. The half count is kept, not
    // rounded.
    EXPECT_DOUBLE_EQ(ride.throttle.counts[1].value, 2047.5);  // fractions become counts
    // The text says reads = "high", which becomes the top count, the same 4095 that a fraction of
    // 1 stands for.
    EXPECT_EQ(ride.throttle.faults.at(0).count, 4095U);
    // The fault has a 'from' but no 'to', so its window stays open for good, held as infinity.
    EXPECT_TRUE(std::isinf(ride.throttle.faults.at(0).window.to_s));
    // Written per minute, kept per second: 6 / 60 = 0.1.
    EXPECT_DOUBLE_EQ(ride.battery.drain_pct_per_s, 0.1);
    EXPECT_DOUBLE_EQ(ride.battery.sags.at(0).pct_at_full_load, 4.0);
    // The two timed fixes stand in for a route; the section refuses to hold both, as the
    // "route_and_fixes" row shows.
    EXPECT_EQ(ride.position.fixes.size(), 2U);
    EXPECT_EQ(ride.position.faults.at(0).seed, 42U);
    // Guards the two indexed reads below.
    ASSERT_EQ(ride.expectations.size(), 2U);
    // The description is made from the check and its span, since the text gives no wording of its
    // own.
    EXPECT_EQ(ride.expectations[0].description, "between 40 s and 60 s the speed stays at most 4.0");
    // Here 'between' comes after the check, while in the first expectation it comes before; the
    // order of the keys must not matter.
    EXPECT_EQ(ride.expectations[1].description, "the alert goes out once, between 300 s and 400 s");
}

}  // namespace
