// The VCD trace is a well-formed dump that a waveform viewer can load, and it
// writes a value only when it changes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"
#include "sim/outputs/synthetic_ride.h"

namespace {

using vqsim::cycle_sample;

// Writes VCD files through the trace observer and reads them back with a small parser. The
// fixture's ride() plays samples and events in cycle order, finishes the trace and returns the
// parsed dump, while one test lets a synthetic ride drive the trace instead. parse_vcd checks the
// form of the file as it reads: unique identifiers, advancing time and no undeclared signal. The
// tests then check the declarations, the timestamps and the value changes.
struct vcd_variable {
    std::string type;
    int width = 0;
    std::string name;
};

struct vcd_change {
    uint64_t time_us;
    std::string name;
    std::string value;  // "1", "x", "b101" or "r2.5"
};

struct vcd_dump {
    std::string timescale;
    std::map<std::string, vcd_variable> variables;  // by identifier code
    std::vector<vcd_change> changes;                // the $dumpvars values first, at time 0
    std::vector<uint64_t> times;                    // every timestamp, in order
};

// Reads the dump; a malformed line fails the test.
vcd_dump parse_vcd(const std::string& text) {
    vcd_dump dump;
    std::istringstream in(text);
    std::string word;
    bool definitions = true;
    uint64_t now = 0;
    while (in >> word) {
        // The header is read by keyword until $enddefinitions; after that, each word is a
        // timestamp, a block marker or a value change.
        if (definitions) {
            if (word == "$timescale") {
                std::string unit;
                in >> dump.timescale >> unit;
                dump.timescale += " " + unit;
            } else if (word == "$var") {
                vcd_variable variable;
                std::string code;
                in >> variable.type >> variable.width >> code >> variable.name;
                EXPECT_EQ(dump.variables.count(code), 0U) << "identifier " << code << " used twice";
                dump.variables[code] = variable;
            } else if (word == "$enddefinitions") {
                definitions = false;
            }
            // Skips what is left of a section up to its $end, so that the words of a comment or
            // date are not taken for keywords. For $var and $timescale the useful words have
            // already been read above.
            if (word.starts_with('$') && word != "$end") {
                std::string rest;
                while (in >> rest && rest != "$end") {
                }
            }
            continue;
        }
        // The markers are dropped but the values between them are kept, and they are recorded at
        // the current time like other changes.
        if (word == "$dumpvars" || word == "$end") {
            continue;
        }
        if (word[0] == '#') {
            now = std::stoull(word.substr(1));
            if (!dump.times.empty()) {
                EXPECT_GT(now, dump.times.back()) << "time does not advance";
            }
            dump.times.push_back(now);
            continue;
        }
        std::string value, code;
        // Vectors and reals have a space before the identifier, as in "b101 !", while a one-bit
        // value is joined to it, as in "1!".
        if (word[0] == 'b' || word[0] == 'r') {
            value = word;
            in >> code;
        } else {
            value = word.substr(0, 1);
            code = word.substr(1);
        }
        // This check must come before the lookup below, because operator[] would add an unknown
        // identifier to the map.
        EXPECT_EQ(dump.variables.count(code), 1U) << "unknown identifier in '" << word << " " << code << "'";
        dump.changes.push_back({now, dump.variables[code].name, value});
    }
    EXPECT_FALSE(definitions) << "no $enddefinitions";
    return dump;
}

class VcdTrace : public vqsim_test::output_test {
protected:
    vcd_dump ride(const std::vector<cycle_sample>& samples, const std::vector<vqsim::ride_event>& events = {}) {
        auto trace = vqsim::make_vcd_trace(file("t.vcd"));
        trace->on_start({"vcd test", "mph", 1.0, {}});
        size_t next_event = 0;
        for (const cycle_sample& sample : samples) {
            // Events go out before the sample of their own cycle, so they must be sorted by cycle.
            // One with a cycle beyond the last sample is never sent.
            while (next_event < events.size() && events[next_event].cycle <= sample.cycle) {
                trace->on_event(events[next_event++]);
            }
            trace->on_cycle(sample);
        }
        vqsim::ride_summary summary;
        // The ride ends one 30 ms cycle after the last sample: 100 samples end at 3.00 s and the
        // ride at 3.03 s.
        summary.duration_s = samples.empty() ? 0.0 : samples.back().time_s + 0.03;
        trace->on_finish(summary);
        // The trace object still exists here, so the file has to be complete once on_finish
        // returns.
        return parse_vcd(vqsim_test::read_file(file("t.vcd")));
    }
};

std::vector<cycle_sample> steady_cycles(size_t count) {
    std::vector<cycle_sample> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i].cycle = i + 1;
        samples[i].time_s = 0.03 * static_cast<double>(i + 1);
        samples[i].locked_lamp = true;
        samples[i].speed_limit = 10.0;
    }
    return samples;
}

TEST_F(VcdTrace, DeclaresEverySignalWithItsWidthOnAMicrosecondScale) {
    const vcd_dump dump = ride(steady_cycles(1));
    EXPECT_EQ(dump.timescale, "1 us");
    std::map<std::string, std::pair<std::string, int>> declared;
    for (const auto& [code, variable] : dump.variables) {
        declared[variable.name] = {variable.type, variable.width};
    }
    const std::map<std::string, std::pair<std::string, int>> expected = {
        {"button", {"wire", 1}},           {"unlocked_lamp", {"wire", 1}},  {"locked_lamp", {"wire", 1}},
        {"refusal_shown", {"wire", 1}},    {"alert", {"wire", 1}},          {"motor", {"wire", 12}},
        {"zone", {"wire", 2}},             {"throttle", {"real", 64}},      {"commanded_speed", {"real", 64}},
        {"vehicle_speed", {"real", 64}},   {"speed_limit", {"real", 64}},   {"battery_pct", {"real", 64}},
    };
    EXPECT_EQ(declared, expected);
    ASSERT_FALSE(dump.times.empty());
    EXPECT_EQ(dump.times.front(), 0U);
}

TEST_F(VcdTrace, ASteadyRideWritesItsValuesOnce) {
    const vcd_dump dump = ride(steady_cycles(100));
    size_t after_first_cycle = 0;
    for (const vcd_change& change : dump.changes) {
        // The first cycle is at 30000 us, so a change counted here comes from a later cycle that
        // repeated the same values.
        after_first_cycle += change.time_us > 30000 ? 1 : 0;
    }
    EXPECT_EQ(after_first_cycle, 0U);
    // The start, the first cycle and the end of the ride.
    EXPECT_EQ(dump.times, (std::vector<uint64_t>{0, 30000, 3030000}));
}

TEST_F(VcdTrace, WritesOnlyChangesAndEndsWithTheLastValues) {
    vqsim::synthetic_ride synthetic;
    synthetic.duration_s = 120.0;
    synthetic.play(*vqsim::make_vcd_trace(file("t.vcd")));
    const vcd_dump dump = parse_vcd(vqsim_test::read_file(file("t.vcd")));
    std::map<std::string, std::string> last;
    std::map<std::string, size_t> changes;
    for (const vcd_change& change : dump.changes) {
        // Values at time 0 are only the starting point; after that, each one written must differ
        // from the signal's previous value.
        if (change.time_us > 0) {
            EXPECT_NE(last[change.name], change.value) << change.name << " rewritten at " << change.time_us;
            ++changes[change.name];
        }
        last[change.name] = change.value;
    }
    EXPECT_EQ(changes["alert"], 2U) << "the alert pulses once";
    EXPECT_EQ(last["alert"], "0");
    EXPECT_EQ(changes["unlocked_lamp"], 2U) << "known at the first cycle, on at the unlock";
    EXPECT_GT(changes["motor"], 100U);
    EXPECT_EQ(last["speed_limit"].substr(0, 1), "r");
}

TEST_F(VcdTrace, ShowsTheAlertFromItsEventToTheEndOfTheNextCycle) {
    std::vector<cycle_sample> samples = steady_cycles(5);
    // This is the fifth cycle, at 150 ms, after the alert has ended.
    samples[4].motor = 9000;  // beyond 12 bits: saturates
    samples[4].zone = hostkit::zone::reduced_speed;
    vqsim::ride_event alert_event;
    alert_event.kind = vqsim::event_kind::alert;
    // The event lies between cycle 2 at 60 ms and cycle 3 at 90 ms, so the trace needs a timestamp
    // of its own for it.
    alert_event.time_s = 0.075;
    alert_event.cycle = 3;
    alert_event.text = "Battery low";
    const vcd_dump dump = ride(samples, {alert_event});
    std::vector<std::pair<uint64_t, std::string>> alert;
    std::string motor, zone;
    for (const vcd_change& change : dump.changes) {
        if (change.name == "alert") {
            alert.emplace_back(change.time_us, change.value);
        }
        // Keeps the latest value seen, so after the loop it holds the last one written.
        motor = change.name == "motor" ? change.value : motor;
        zone = change.name == "zone" ? change.value : zone;
    }
    // The alert rises at the event's own time, 75 ms, stays up through cycle 3 at 90 ms and falls
    // when cycle 4 begins at 120 ms.
    const std::vector<std::pair<uint64_t, std::string>> expected = {{0, "0"}, {75000, "1"}, {120000, "0"}};
    EXPECT_EQ(alert, expected);
    // Twelve ones are 4095, the largest value the field holds; keeping only the low 12 bits of
    // 9000 would give 808.
    EXPECT_EQ(motor, "b111111111111");
    EXPECT_EQ(zone, "b11");
}

}  // namespace
