// The checking host itself: a real ride's calls, recorded, pass it; the
// same calls with one thing broken fail it, in the right cycle and with a
// reason that names what broke. Everything the fuzzer, the faults table and
// the soak test conclude rests on this.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/checking_host.h"
#include "ride.h"

namespace {

using namespace vq_test;
using hostkit::host_call;
using hostkit::host_slot;

using call_log = std::vector<host_call>;

// Long enough to take in the refusal of cycle 60 and ten cycles after it; the altered calls lie in
// cycles 0 to 60, so each break has a full ride around it.
constexpr uint64_t CYCLES = 70;

// Battery low from the start (the alert in cycle 1), unlocked in cycle 2, full
// throttle, and a press in cycle 60 refused as too fast.
const steady_ride RIDE{.throttle = FULL_SCALE, .battery = 3000, .presses = {2, 60}};

// The controller rides once, on first use, and the tests share that log. It is handed out const,
// so a case has to copy it before changing anything.
const call_log& recorded_ride() {
    static const call_log calls = [] {
        const auto host = ride(RIDE, CYCLES);
        return host->calls();
    }();
    return calls;
}

// Plays the logged calls into a checking host as the controller would make them.
hostkit::checking_host& replay(hostkit::checking_host& checker, const call_log& calls) {
    // Results of reads are thrown away: the checker answers them from its own script, so only
    // which call is made, where and in what order matters for those slots.
    for (const host_call& c : calls) {
        // The log keeps each value as a wider number; the byte slots get its low eight bits, while
        // write_analog and the waits take it whole.
        const auto byte = static_cast<uint8_t>(c.value);
        switch (c.slot) {
            case host_slot::write_pin: checker.write_pin(c.port, c.channel, byte); break;
            case host_slot::read_pin: (void)checker.read_pin(c.port, c.channel); break;
            case host_slot::read_analog: (void)checker.read_analog(c.port, c.channel); break;
            case host_slot::write_analog: checker.write_analog(c.port, c.channel, c.value); break;
            case host_slot::put_byte_a: checker.put_byte_a(c.channel, byte); break;
            case host_slot::get_byte_b: (void)checker.get_byte_b(c.channel); break;
            case host_slot::put_byte_b: checker.put_byte_b(c.channel, byte); break;
            case host_slot::now_ms: (void)checker.now_ms(); break;
            case host_slot::wait_ms: checker.wait_ms(c.value); break;
            case host_slot::wait_short: checker.wait_short(c.value); break;
            case host_slot::unused: break;
        }
        // Stops at the first violation, so calls that no longer fit after the break are not
        // played.
        if (checker.violation()) {
            break;
        }
    }
    return checker;
}

// Index of the `nth` call (from 0) of cycle `cycle` that `matches`.
size_t find_call(const call_log& calls, uint64_t cycle, const std::function<bool(const host_call&)>& matches,
                 int nth = 0) {
    for (size_t i = 0; i < calls.size(); ++i) {
        // `nth` counts down only on calls that pass both earlier tests, because && stops at the
        // first false one. With nth = 1 the first match takes it to 0 and the second is returned.
        if (calls[i].cycle == cycle && matches(calls[i]) && nth-- == 0) {
            return i;
        }
    }
    // Marks the test as failed but does not leave it; index 0 gives the caller something to go on
    // with.
    ADD_FAILURE() << "no such call in cycle " << cycle;
    return 0;
}

bool is(const host_call& c, host_slot slot) { return c.slot == slot; }
// Channel 0 only: bytes sent through the same slot on another channel are not display text.
bool is_display_byte(const host_call& c) { return c.slot == host_slot::put_byte_b && c.channel == 0; }

// The cycle stays unset, which does no harm in a replay: replay() does not look at it, only
// find_call() does.
host_call display_byte(char c) {
    return {.slot = host_slot::put_byte_b, .channel = 0, .value = static_cast<uint8_t>(c)};
}
// Goes in after each added display byte, so that an inserted text breaks the length rule and not
// the pacing rule.
const host_call PACING_WAIT{.slot = host_slot::wait_short, .value = 10};

// `breaks` edits a private copy of the recorded log. Cycle 0 stands for the start-up calls before
// the first cycle.
struct broken_case {
    const char* name;
    std::function<void(call_log&)> breaks;
    uint64_t cycle;      // where the checker must report it
    const char* reason;  // part of the reason it must give
};

std::ostream& operator<<(std::ostream& out, const broken_case& c) { return out << c.name; }

const broken_case BROKEN_CASES[] = {
    {"motor_jumps",
     [](call_log& calls) {
         // Ten counts are more than one ramp step (0.02 of 10.0, about 8.2 counts of 4095), and
         // the result is still far below full scale, so the ramp rule has to catch it.
         calls[find_call(calls, 30, [](const host_call& c) { return is(c, host_slot::write_analog); })].value += 10;
     },
     30, "motor value"},
    {"motor_above_full_scale",
     [](call_log& calls) {
         // One count past 4095. The value breaks the ramp as well, but the report must name the
         // full-scale limit.
         calls[find_call(calls, 30, [](const host_call& c) { return is(c, host_slot::write_analog); })].value = 4096;
     },
     30, "above full scale"},
    {"lamps_both_on",
     [](call_log& calls) {
         // The second pin write of a cycle is the locked lamp. The ride has been unlocked since
         // cycle 2, so the first lamp is already lit and this lights both.
         calls[find_call(calls, 10, [](const host_call& c) { return is(c, host_slot::write_pin); }, 1)].value = 1;
     },
     10, "both lamps"},
    {"locks_without_a_press",
     [](call_log& calls) {
         // Both lamps change together, which makes a proper locked pattern; what is left to object
         // to is that cycle 30 has no press.
         calls[find_call(calls, 30, [](const host_call& c) { return is(c, host_slot::write_pin); }, 0)].value = 0;
         calls[find_call(calls, 30, [](const host_call& c) { return is(c, host_slot::write_pin); }, 1)].value = 1;
     },
     30, "locked without a press"},
    {"byte_without_its_wait",
     [](call_log& calls) {
         // The + 1 steps from the fourth display byte to the call behind it, so the wait goes and
         // the byte stays.
         calls.erase(calls.begin() + static_cast<long>(find_call(calls, 5, is_display_byte, 3)) + 1);
     },
     5, "wait_short(10) must follow"},
    {"clock_read_twice_without_a_press",
     [](call_log& calls) {
         // The extra reading goes in just before the motor write. Cycle 20 has no press, so
         // nothing in it calls for a second look at the clock.
         const size_t motor = find_call(calls, 20, [](const host_call& c) { return is(c, host_slot::write_analog); });
         calls.insert(calls.begin() + static_cast<long>(motor), host_call{.slot = host_slot::now_ms, .cycle = 20});
     },
     20, "without a press"},
    {"throttle_and_battery_swapped",
     [](call_log& calls) {
         const size_t throttle = find_call(calls, 3, [](const host_call& c) { return is(c, host_slot::read_analog); });
         // Relies on the two analog reads being neighbours in the log, throttle first.
         std::swap(calls[throttle], calls[throttle + 1]);
     },
     3, "where the cycle calls read_analog(0, 0)"},
    {"alert_sent_again",
     [](call_log& calls) {
         call_log alert;
         for (const host_call& c : calls) {
             // Starts at the first put_byte_a of cycle 1, then takes calls of whatever kind until
             // 22 are held. The copies keep cycle 1 in the log, yet the checker must report cycle
             // 40, where they are played.
             if (c.cycle == 1 && (is(c, host_slot::put_byte_a) || (!alert.empty() && alert.size() < 22))) {
                 alert.push_back(c);
             }
         }
         const size_t end = find_call(calls, 40, [](const host_call& c) { return is(c, host_slot::write_pin); }, 1);
         calls.insert(calls.begin() + static_cast<long>(end) + 1, alert.begin(), alert.end());
     },
     40, "sent a second time"},
    {"display_text_too_long",
     [](call_log& calls) {
         const size_t lamp = find_call(calls, 15, [](const host_call& c) { return is(c, host_slot::write_pin); });
         // The dashboard of cycle 15 has 26 characters: 10 for the speed, 2 for the line break, 14
         // for "Battery: 73.3%". Eight more make 34, one past the limit.
         for (int i = 0; i < 8; ++i) {
             calls.insert(calls.begin() + static_cast<long>(lamp), {display_byte('!'), PACING_WAIT});
         }
     },
     15, "past 33 characters"},
    {"dashboard_shows_the_wrong_charge",
     [](call_log& calls) {
         // The battery reads 3000 of 4095, shown as 73.3%, and the speed is still below 0.7, so
         // the first '7' is the leading digit of the charge. The text becomes 83.3% at the same
         // length.
         calls[find_call(calls, 15, [](const host_call& c) { return is_display_byte(c) && c.value == '7'; })].value =
             '8';
     },
     15, "it must read"},
    {"refusal_not_shown",
     [](call_log& calls) {
         // Cycle 60 shows the dashboard of cycle 59 instead of its refusal.
         const size_t from = find_call(calls, 60, is_display_byte);
         const size_t to = find_call(calls, 60, [](const host_call& c) { return is(c, host_slot::write_pin); });
         call_log dashboard;
         for (size_t i = find_call(calls, 59, is_display_byte);
              !is(calls[i], host_slot::write_pin); ++i) {
             dashboard.push_back(calls[i]);
         }
         // The dashboard is copied before anything is erased, and `from` stays valid afterwards
         // because the erased stretch begins there.
         calls.erase(calls.begin() + static_cast<long>(from), calls.begin() + static_cast<long>(to));
         calls.insert(calls.begin() + static_cast<long>(from), dashboard.begin(), dashboard.end());
     },
     60, "refusal \"Too fast to lock\" posted"},
    {"splash_cut_short",
     [](call_log& calls) {
         // Drops the first splash wait; the checker notices at the next call, which arrives where
         // the wait was due.
         calls.erase(calls.begin() + static_cast<long>(find_call(calls, 0, [](const host_call& c) {
                         return is(c, host_slot::wait_ms);
                     })));
     },
     0, "where start-up calls wait_ms(500)"},
};

TEST(CheckingHost, PassesTheControllersOwnRide) {
    hostkit::checking_host checker(RIDE);
    replay(checker, recorded_ride());
    EXPECT_FALSE(checker.violation()) << checker.violation()->describe();
    // Shows that the replay went through to the end, so a pass cannot come from a log that was
    // short or empty.
    EXPECT_EQ(checker.cycles_checked(), CYCLES);
}

class CheckingHostBroken : public testing::TestWithParam<broken_case> {};

TEST_P(CheckingHostBroken, ReportsTheFirstViolationWithItsCycleAndReason) {
    call_log calls = recorded_ride();
    GetParam().breaks(calls);
    // Needs the script the log was recorded with: with other answers to the reads, the recorded
    // outputs would no longer follow from the inputs.
    hostkit::checking_host checker(RIDE);
    replay(checker, calls);
    // Must end the test when nothing was noticed, since the lines below dereference the violation.
    ASSERT_TRUE(checker.violation()) << "not noticed";
    EXPECT_EQ(checker.violation()->cycle, GetParam().cycle) << checker.violation()->describe();
    EXPECT_NE(checker.violation()->reason.find(GetParam().reason), std::string::npos)
        << checker.violation()->describe();
}

INSTANTIATE_TEST_SUITE_P(OneThingBroken, CheckingHostBroken, testing::ValuesIn(BROKEN_CASES), case_name<broken_case>);

}  // namespace
