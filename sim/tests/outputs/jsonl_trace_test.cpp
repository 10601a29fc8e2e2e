// The JSONL trace: one parseable object per host call, naming each argument
// of the slot as the host contract does.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"
#include "sim/outputs/synthetic_ride.h"

namespace {

using hostkit::host_call;
using hostkit::host_slot;
using nlohmann::json;

// Host calls go into a JSONL trace and the file is read back line by line. One test feeds
// hand-made calls and compares whole lines as text, which fixes the order of keys, the spelling of
// numbers and which slots carry a result. The other plays one synthetic ride twice, into a
// counting observer and into the trace, and checks that lines and calls agree in number and that
// cycle and time do not run backwards. Reading starts only after on_finish or the whole play has
// returned.
class JsonlTrace : public vqsim_test::output_test {};

// Asked of a fresh trace, before on_start, so the answer must not depend on the ride having begun.
TEST_F(JsonlTrace, WantsTheCalls) { EXPECT_TRUE(vqsim::make_jsonl_trace(file("t.jsonl"))->wants_calls()); }

TEST_F(JsonlTrace, WritesEachSlotWithItsArgumentsAndResult) {
    struct call_case {
        // Filled by position: slot, port, pin or channel, value, result, cycle. So {write_pin, 0,
        // 2, 1, 0, 1} is level 1 on pin 2 of port 0 in cycle 1. The cases give -1 where a slot has
        // no such argument.
        host_call call;
        double time_s;
        const char* expected;
    };
    // The order of the cases matters, since some share the cycle or time of the one before to test
    // what is carried from line to line. Bytes are expected in decimal, 0x42 as 66, and 1.0 / 3.0
    // in the digits that read back to the same double.
    const std::vector<call_case> cases = {
        {{host_slot::write_pin, 0, 2, 1, 0, 1}, 0.03,
         R"({"cycle":1,"time_s":0.03,"slot":"write_pin","args":{"port":0,"pin":2,"level":1}})"},
        {{host_slot::read_pin, 0, 0, 0, 1, 2}, 0.06,
         R"({"cycle":2,"time_s":0.06,"slot":"read_pin","args":{"port":0,"pin":0},"result":1})"},
        {{host_slot::read_analog, 0, 1, 0, 4095, 3}, 0.1,
         R"({"cycle":3,"time_s":0.1,"slot":"read_analog","args":{"port":0,"channel":1},"result":4095})"},
        {{host_slot::write_analog, 0, 0, 2048, 0, 3}, 0.1,
         R"({"cycle":3,"time_s":0.1,"slot":"write_analog","args":{"port":0,"channel":0,"value":2048}})"},
        {{host_slot::put_byte_a, 0, 0, 0x42, 0, 4}, 1.0 / 3.0,
         R"({"cycle":4,"time_s":0.3333333333333333,"slot":"put_byte_a","args":{"channel":0,"byte":66}})"},
        {{host_slot::get_byte_b, -1, 1, 0, 255, 5}, 7.5,
         R"({"cycle":5,"time_s":7.5,"slot":"get_byte_b","args":{"channel":1},"result":255})"},
        {{host_slot::put_byte_b, -1, 1, 0xFF, 0, 5}, 7.5,
         R"({"cycle":5,"time_s":7.5,"slot":"put_byte_b","args":{"channel":1,"byte":255}})"},
        {{host_slot::now_ms, -1, -1, 0, 4294967295U, 6}, 36000.0,
         R"({"cycle":6,"time_s":36000.0,"slot":"now_ms","args":{},"result":4294967295})"},
        {{host_slot::wait_ms, -1, -1, 100, 0, 0}, 0.0,
         R"({"cycle":0,"time_s":0.0,"slot":"wait_ms","args":{"count":100}})"},
        // The line's start is kept while the cycle and the clock hold still: -0 is not 0, and a clock
        // that moved to a value of no number writes null.
        {{host_slot::wait_short, -1, -1, 10, 0, 0}, -0.0,
         R"({"cycle":0,"time_s":-0.0,"slot":"wait_short","args":{"count":10}})"},
        {{host_slot::now_ms, -1, -1, 0, 7, 0}, std::numeric_limits<double>::quiet_NaN(),
         R"({"cycle":0,"time_s":null,"slot":"now_ms","args":{},"result":7})"},
        {{host_slot::now_ms, -1, -1, 0, 8, 0}, std::numeric_limits<double>::infinity(),
         R"({"cycle":0,"time_s":null,"slot":"now_ms","args":{},"result":8})"},
        {{host_slot::wait_short, -1, -1, 10, 0, 18446744073709551615ULL}, 0.0,
         R"({"cycle":18446744073709551615,"time_s":0.0,"slot":"wait_short","args":{"count":10}})"},
    };
    auto trace = vqsim::make_jsonl_trace(file("t.jsonl"));
    trace->on_start({});
    for (const call_case& c : cases) {
        trace->on_call(c.call, c.time_s);
    }
    trace->on_finish({});
    const std::vector<std::string> lines = vqsim_test::read_lines(file("t.jsonl"));
    // Fatal, because the loop below indexes both lists together.
    ASSERT_EQ(lines.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(lines[i], cases[i].expected);
        // Checks the expected texts too: a typing slip copied into both sides would pass the
        // comparison but not the parser.
        EXPECT_TRUE(json::accept(lines[i])) << lines[i];
    }
}

TEST_F(JsonlTrace, AWholeRideIsOneValidObjectPerCallInOrder) {
    // Counts what the ride sends without going through the trace. It answers true to wants_calls,
    // as the trace does, so that both ask for the same calls.
    struct counter final : vqsim::ride_observer {
        size_t calls = 0;
        void on_call(const host_call& /*call*/, double /*time_s*/) override { ++calls; }
        [[nodiscard]] bool wants_calls() const override { return true; }
    } count;
    vqsim::synthetic_ride ride;
    ride.duration_s = 5.0;
    ride.play(count);
    auto trace = vqsim::make_jsonl_trace(file("t.jsonl"));
    // The same ride object is played again, so the count is comparable only as long as a second
    // play sends the same calls.
    ride.play(*trace);

    const std::vector<std::string> lines = vqsim_test::read_lines(file("t.jsonl"));
    ASSERT_EQ(lines.size(), count.calls);
    uint64_t last_cycle = 0;
    double last_time_s = 0.0;
    for (const std::string& line : lines) {
        // Throws on a line that is not valid JSON, which ends the test there as a failure.
        const json call = json::parse(line);
        ASSERT_TRUE(call.is_object()) << line;
        // Equal values are allowed, since several calls can fall in one cycle.
        EXPECT_GE(call.at("cycle").get<uint64_t>(), last_cycle) << line;
        // A time written as null makes get throw, so this also demands that each time is a number.
        EXPECT_GE(call.at("time_s").get<double>(), last_time_s) << line;
        EXPECT_TRUE(call.at("slot").is_string()) << line;
        EXPECT_TRUE(call.at("args").is_object()) << line;
        last_cycle = call.at("cycle").get<uint64_t>();
        last_time_s = call.at("time_s").get<double>();
    }
}

}  // namespace
