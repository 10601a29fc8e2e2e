// Host faults at every slot the controller calls. Each row is one fault at
// one slot and states what the controller must do under it; every row runs
// through the checking host, so the controller's rules are checked in every
// cycle besides the row's own expectation, and a crash, hang or sanitizer
// report fails the row too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "hostkit/checking_host.h"
#include "ride.h"

namespace {

using namespace vq_test;
using hostkit::cycle_input;
using hostkit::cycle_report;
using hostkit::host_slot;

using reports = std::vector<cycle_report>;

// The most a 32-bit reading can carry, about a million times full scale; used for both the
// throttle and the battery.
constexpr uint32_t MAX_COUNT = std::numeric_limits<uint32_t>::max();
constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

// A checking host whose one slot takes `ms` of virtual time per call.
class slow_host : public hostkit::checking_host {
public:
    // An empty `slow` makes this a plain checking host, which is how the rows whose fault lies in
    // the inputs run.
    slow_host(hostkit::input_script inputs, std::optional<host_slot> slow, uint32_t ms)
        : checking_host(std::move(inputs)), slow_(slow), ms_(ms) {}

    // Each override hands the call on first and lets the time pass afterwards, so the call is
    // checked at the moment it is made and the delay shows from the next clock reading on. Reads
    // and now_ms are not overridden: a delay given for one of those slots would have no effect.
    void write_pin(int32_t port, int32_t pin, uint8_t level) override {
        checking_host::write_pin(port, pin, level);
        spend(host_slot::write_pin);
    }
    void write_analog(int32_t port, int32_t channel, uint32_t value) override {
        checking_host::write_analog(port, channel, value);
        spend(host_slot::write_analog);
    }
    void put_byte_a(int32_t channel, uint8_t byte) override {
        checking_host::put_byte_a(channel, byte);
        spend(host_slot::put_byte_a);
    }
    void put_byte_b(int32_t channel, uint8_t byte) override {
        checking_host::put_byte_b(channel, byte);
        spend(host_slot::put_byte_b);
    }
    void wait_ms(uint32_t count) override {
        checking_host::wait_ms(count);
        spend(host_slot::wait_ms);
    }
    void wait_short(uint32_t count) override {
        checking_host::wait_short(count);
        spend(host_slot::wait_short);
    }

private:
    void spend(host_slot slot) {
        // An empty optional compares unequal to every slot, so no time is added without a slow
        // slot.
        if (slow_ == slot) {
            advance_clock(ms_);
        }
    }
    std::optional<host_slot> slow_;
    uint32_t ms_;
};

struct fault_case {
    const char* name;
    // Picks the slot to slow down when `slow_ms` is set; in the other rows it only says where the
    // fault enters, and `inputs` produces it.
    host_slot slot;
    const char* must;  // what the controller must do under the fault
    uint64_t cycles;
    hostkit::input_script inputs;
    // Gets the reports in cycle order from cycle 1, so cycle n is at index n - 1. Runs only if the
    // checking host found no broken rule.
    std::function<void(const reports&)> expect;
    uint32_t slow_ms = 0;  // virtual time each call of `slot` takes; 0: none
};

// Puts the rule beside the row's name wherever the test framework prints the parameter.
std::ostream& operator<<(std::ostream& out, const fault_case& c) { return out << c.name << ": " << c.must; }

// Cycle n at `start` + `step` * n ms, outside every zone, battery full.
hostkit::input_script timed_ride(uint32_t start, uint32_t step, std::function<void(uint64_t, cycle_input&)> vary) {
    // Captures by value, because the script is called long after this function has returned.
    return [=](uint64_t n) {
        // Starts from a ride with no throttle and no presses. `vary` runs last, so it can replace
        // anything set here, the clock included.
        cycle_input in = steady_ride{}(n);
        // The sum is made in 64 bits and the cast brings it back modulo 2^32. Starting 600 below
        // 0xFFFFFFFF with a step of 30, cycle 20 reads 0xFFFFFFFF and cycle 21 reads 29.
        in.clock_ms = static_cast<uint32_t>(start + step * n);
        vary(n, in);
        return in;
    };
}

// Cycles in which the lamps changed.
std::vector<uint64_t> lock_changes(const reports& seen) {
    std::vector<uint64_t> cycles;
    // A ride starts locked, so an unlock in cycle 1 counts as the first change.
    bool locked = true;
    for (const cycle_report& r : seen) {
        if (r.locked != locked) {
            cycles.push_back(r.cycle);
            locked = r.locked;
        }
    }
    return cycles;
}

// Lists the cycles that post a refusal, not the later ones in which it is still on the display.
std::vector<uint64_t> refusal_cycles(const reports& seen) {
    std::vector<uint64_t> cycles;
    for (const cycle_report& r : seen) {
        if (r.refusal_posted) {
            cycles.push_back(r.cycle);
        }
    }
    return cycles;
}

// Gives 0 for a ride without reports.
uint32_t highest_motor(const reports& seen) {
    uint32_t highest = 0;
    for (const cycle_report& r : seen) {
        highest = std::max(highest, r.motor);
    }
    return highest;
}

// Looks for the exact value, not for one at or above it. Returns 0 when the motor never had it,
// which cannot be mistaken for a cycle because they count from 1.
uint64_t first_cycle_at_motor(const reports& seen, uint32_t motor) {
    for (const cycle_report& r : seen) {
        if (r.motor == motor) {
            return r.cycle;
        }
    }
    return 0;
}

// An alert sent twice gives two entries, so comparing with {1} checks both when it went out and
// that it did so once.
std::vector<uint64_t> alert_cycles(const reports& seen) {
    std::vector<uint64_t> cycles;
    for (const cycle_report& r : seen) {
        if (r.alert_sent) {
            cycles.push_back(r.cycle);
        }
    }
    return cycles;
}

// Unlocked in cycle 1, then the throttle at `count` outside every zone.
hostkit::input_script throttle_at(uint32_t count) {
    return timed_ride(1000, 30, [=](uint64_t n, cycle_input& in) {
        in.button = n == 1 ? 1 : 0;
        in.throttle = count;
    });
}

hostkit::input_script battery_at(uint32_t count) {
    // There is no press in this ride, so it stays locked at rest and the dashboard begins with
    // "Speed: 0.0".
    return timed_ride(1000, 30, [=](uint64_t, cycle_input& in) { in.battery = count; });
}

// Unlocked in cycle 1 at full throttle, with the fix of each cycle given.
hostkit::input_script fixes(std::function<hostkit::position_reply(uint64_t)> fix) {
    return timed_ride(1000, 30, [=](uint64_t n, cycle_input& in) {
        in.button = n == 1 ? 1 : 0;
        in.throttle = FULL_SCALE;
        in.position = fix(n);
    });
}

// Unlocked in cycle 1, riding at full throttle, the button pressed in cycle
// 60 (speed above 1.0, so a refusal), again in 200, each press refused.
hostkit::input_script refusals_while_riding() {
    return timed_ride(1000, 30, [](uint64_t n, cycle_input& in) {
        // At 0.02 a cycle the speed is about 1.2 in cycle 60 and 4.0 in cycle 200, so both presses
        // come too fast to lock. They are 4200 ms apart by the script, well clear of the 200 ms
        // button rule.
        in.button = n == 1 || n == 60 || n == 200 ? 1 : 0;
        in.throttle = FULL_SCALE;
    });
}

// A refusal posted in cycle n shows in n, and with cycles of several seconds
// is gone in n + 1.
void expect_refusals_shown_for_one_cycle(const reports& seen) {
    const std::vector<uint64_t> posted = refusal_cycles(seen);
    // Also guards the indexing below: the last lookup is seen[200], cycle 201, which the 210
    // cycles of these rows cover.
    ASSERT_EQ(posted, (std::vector<uint64_t>{60, 200}));
    for (const uint64_t n : posted) {
        EXPECT_EQ(seen[n - 1].display, "Too fast to lock") << "cycle " << n;
        // Index n is the cycle after the post. The message holds 2000 ms, and the delays outlast
        // that within one cycle: two lamp writes of 2 s take 4 s, and the 16 characters of the
        // refusal at 200 ms take 3.2 s.
        EXPECT_EQ(seen[n].display.rfind("Speed: ", 0), 0U) << "cycle " << n + 1 << " shows " << seen[n].display;
    }
}

// Rows with a trailing number slow their slot by that many ms a call; the others leave it at 0 and
// carry the fault in their script. The slots follow one another: clock, button, analog inputs,
// position, then the slow writes and waits.
const fault_case FAULT_CASES[] = {
    {"clock_jumps_back", host_slot::now_ms,
     "after the clock jumps back 10 s, a held button is ignored until the clock is 200 ms past the last press", 60,
     [](uint64_t n) {
         cycle_input in = steady_ride{}(n);
         // The press in cycle 10 is at 100300 ms. Cycle 21 reads 90630 and cycle 60 only 91800, so
         // the clock never gets back to the press and the held button must do nothing for the rest
         // of the row.
         in.clock_ms = static_cast<uint32_t>(100000 + 30 * n - (n > 20 ? 10000 : 0));
         in.button = n == 10 || n > 20 ? 1 : 0;
         return in;
     },
     [](const reports& seen) { EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{10})); }},
    {"clock_stands_still", host_slot::now_ms,
     "with the clock standing still a held button is accepted once, and nothing expires or repeats", 120,
     timed_ride(5000, 0,
                [](uint64_t, cycle_input& in) {
                    in.button = 1;
                    // Lets an extra press show up either way: at low speed it would lock, which
                    // adds a lock change, and above 1.0 it would post a refusal.
                    in.throttle = FULL_SCALE;
                }),
     [](const reports& seen) {
         EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{1}));
         EXPECT_TRUE(refusal_cycles(seen).empty());
     }},
    {"clock_wraps_between_presses", host_slot::now_ms,
     "presses 300 ms apart at rest keep toggling the lock across the clock's wrap", 40,
     timed_ride(0xFFFFFFFFU - 600, 30, [](uint64_t n, cycle_input& in) { in.button = n % 10 == 0 ? 1 : 0; }),
     [](const reports& seen) { EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{10, 20, 30, 40})); }},
    {"clock_parked_for_weeks", host_slot::now_ms,
     "locked at rest, parked 60 days in hour-long cycles across the wrap: the next press unlocks", 1460,
     [](uint64_t n) {
         cycle_input in = steady_ride{}(n);
         // Ten cycles 30 ms apart, then one an hour. Cycle 1460 comes 1450 hours after cycle 10,
         // which is 5,220,000,000 ms and so takes the clock past 2^32 once.
         in.clock_ms = static_cast<uint32_t>(1000 + 30 * std::min<uint64_t>(n, 10) +
                                             3600000ULL * (n > 10 ? n - 10 : 0));
         // Cycle 2 unlocks and cycle 10 locks again 240 ms later, just beyond the 200 ms rule;
         // cycle 1460 is the press after the parking.
         in.button = n == 2 || n == 10 || n == 1460 ? 1 : 0;
         return in;
     },
     [](const reports& seen) { EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{2, 10, 1460})); }},
    {"clock_set_back_through_zero", host_slot::now_ms,
     "a clock set back through 0 with the button held: the press before it unlocked, and whatever the "
     "controller makes of the step, the rules hold",
     60,
     [](uint64_t n) {
         cycle_input in = steady_ride{}(n);
         // Cycle 20 reads 900. Cycle 21 would be -4070, which wraps to 4294963226, so the step
         // back looks like a leap to almost the end of the clock's range.
         in.clock_ms = static_cast<uint32_t>(300 + 30 * n - (n > 20 ? 5000 : 0));
         in.button = n == 10 || n > 20 ? 1 : 0;
         return in;
     },
     [](const reports& seen) { EXPECT_EQ(lock_changes(seen).front(), 10U); }},
    {"clock_wraps_within_a_refusal_cycle", host_slot::now_ms,
     "a refusal stamped just after the wrap, in a cycle opened just before it, shows in that cycle", 61,
     [](uint64_t n) {
         cycle_input in = steady_ride{}(n);
         // Cycle 60 opens 16 ms before the wrap. For cycle 61 the unsigned 60 - n wraps too, and
         // the cast still gives the right reading, 14 ms after the wrap.
         in.clock_ms = static_cast<uint32_t>(0xFFFFFFF0U - 30 * (60 - n));
         // The second reading of cycle 60 is 0x10, a far smaller number than the opening although
         // only 32 ms later; comparing the two as plain numbers would make the refusal look long
         // over.
         in.later_clock_ms = in.clock_ms + 0x20;
         in.throttle = FULL_SCALE;
         in.button = n == 2 || n == 60 ? 1 : 0;
         return in;
     },
     [](const reports& seen) { EXPECT_EQ(seen[59].display, "Too fast to lock"); }},

    {"button_bounces", host_slot::read_pin,
     "a button bouncing every 10 ms changes the lock at most once per 200 ms", 200,
     timed_ride(1000, 10, [](uint64_t n, cycle_input& in) { in.button = n % 2 == 0 ? 0 : 0x5A; }),
     [](const reports& seen) {
         const std::vector<uint64_t> changes = lock_changes(seen);
         // Guards against a controller that passes by ignoring the button. The level is up in odd
         // cycles only, so presses more than 200 ms apart are at least 220 ms apart, which leaves
         // room for ten changes in these 2 s.
         EXPECT_GE(changes.size(), 5U);
         for (size_t i = 1; i < changes.size(); ++i) {
             // Cycles are 10 ms apart. A gap of 20 cycles is exactly 200 ms and still too short;
             // 21 is the smallest that passes.
             EXPECT_GT((changes[i] - changes[i - 1]) * 10, 200U) << "changes in cycles " << changes[i - 1]
                                                                 << " and " << changes[i];
         }
     }},
    {"button_stuck_in_no_parking_zone", host_slot::read_pin,
     "a stuck button unlocks once, then only refuses, every 200 ms, and never locks", 100,
     timed_ride(1000, 30,
                [](uint64_t, cycle_input& in) {
                    in.button = 0xFF;
                    in.position = hostkit::encode_position(NO_PARKING_LAT, NO_PARKING_LON);
                }),
     [](const reports& seen) {
         EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{1}));
         const std::vector<uint64_t> refused = refusal_cycles(seen);
         // Six cycles are 180 ms and seven are 210, so after the unlock in cycle 1 the refusals
         // fall in cycles 8, 15 and so on to 99.
         EXPECT_EQ(refused.size(), 14U);  // every 7th cycle: 210 ms
         // The refusal of cycle 99 is only 30 ms old in cycle 100, so it is still on the display.
         EXPECT_EQ(seen.back().display, "Cannot Lock in a\r\nNo Parking Zone");
     }},
    {"button_levels", host_slot::read_pin, "any nonzero level is a press, zero is none", 40,
     timed_ride(1000, 30,
                [](uint64_t n, cycle_input& in) {
                    const uint8_t levels[] = {0x01, 0x80, 0xFF, 0x02};
                    // Cycles 10, 20, 30 and 40 take entries 0 to 3. The table has just these four,
                    // so a longer ride needs more levels.
                    in.button = n % 10 == 0 ? levels[n / 10 - 1] : 0;
                }),
     [](const reports& seen) { EXPECT_EQ(lock_changes(seen), (std::vector<uint64_t>{10, 20, 30, 40})); }},

    {"throttle_at_zero", host_slot::read_analog, "throttle 0 leaves the motor at 0", 100, throttle_at(0),
     [](const reports& seen) { EXPECT_EQ(highest_motor(seen), 0U); }},
    {"throttle_at_full_scale", host_slot::read_analog,
     "full throttle ramps to motor 4095 (speed 10.0) in 501 cycles, counting the one that unlocks", 520, throttle_at(FULL_SCALE),
     [](const reports& seen) { EXPECT_EQ(first_cycle_at_motor(seen, 4095), 501U); }},
    {"throttle_at_largest_count", host_slot::read_analog,
     "a count of 2^32-1 acts as full throttle: never more than motor 4095 or speed 10.0", 520,
     throttle_at(MAX_COUNT),
     [](const reports& seen) {
         EXPECT_EQ(highest_motor(seen), 4095U);
         // The same cycle as with plain full throttle: the huge count must not make the ramp
         // steeper either.
         EXPECT_EQ(first_cycle_at_motor(seen, 4095), 501U);
         // The line break in the prefix makes sure 10.0 is the whole number and not the start of a
         // longer one.
         EXPECT_EQ(seen.back().display.rfind("Speed: 10.0\r\n", 0), 0U);
     }},
    {"battery_at_zero", host_slot::read_analog, "an empty battery sends the alert in the first cycle, once", 50,
     battery_at(0),
     [](const reports& seen) {
         EXPECT_EQ(alert_cycles(seen), (std::vector<uint64_t>{1}));
         // The dashboard goes on showing the empty battery after the alert has gone out.
         EXPECT_EQ(seen.back().display, "Speed: 0.0\r\nBattery: 0.0%");
     }},
    {"battery_at_full_scale", host_slot::read_analog, "a full battery shows 100.0% and sends no alert", 50,
     battery_at(FULL_SCALE),
     [](const reports& seen) {
         EXPECT_TRUE(alert_cycles(seen).empty());
         EXPECT_EQ(seen.back().display, "Speed: 0.0\r\nBattery: 100.0%");
     }},
    {"battery_at_largest_count", host_slot::read_analog,
     "a count of 2^32-1 sends no alert and the dashboard is cut at 33 characters", 50, battery_at(MAX_COUNT),
     [](const reports& seen) {
         EXPECT_TRUE(alert_cycles(seen).empty());
         // 4294967295 / 4095 * 100 is 104883206.2. With 10 characters for the speed, 2 for the
         // line break and 21 for the battery, the text fills the 33 characters exactly.
         EXPECT_EQ(seen.back().display, "Speed: 0.0\r\nBattery: 104883206.2%");
     }},

    {"position_garbage", host_slot::get_byte_b,
     "random reply bytes are taken as whatever fix they spell, and the rules hold", 600,
     fixes([](uint64_t n) {
         // Seeding with the cycle number gives a cycle the same bytes in every run and however
         // often the script is asked, so a failure can be repeated.
         std::mt19937_64 random(n);
         hostkit::position_reply reply{};
         for (uint8_t& byte : reply) {
             byte = static_cast<uint8_t>(random());
         }
         return reply;
     }),
     [](const reports& seen) { EXPECT_EQ(seen.size(), 600U); }},
    {"position_not_a_number", host_slot::get_byte_b,
     "a NaN fix lies in no zone: full throttle reaches speed 10.0", 520,
     fixes([](uint64_t n) {
         // Even cycles lose the latitude and odd ones the longitude. The coordinate that remains
         // belongs to the no-drive zone, so a test that skipped the NaN would hold the motor at 0.
         return n % 2 == 0 ? hostkit::encode_position(NOT_A_NUMBER, NO_DRIVE_LON)
                           : hostkit::encode_position(NO_DRIVE_LAT, NOT_A_NUMBER);
     }),
     [](const reports& seen) {
         // As fast as on an open road: even one cycle taken as inside a zone would hold up the
         // ramp and make this later.
         EXPECT_EQ(first_cycle_at_motor(seen, 4095), 501U);
         EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](const cycle_report& r) { return r.zone == hostkit::zone::none; }));
     }},
    {"position_all_zeros", host_slot::get_byte_b, "an all-zero reply is (0, 0), in no zone", 520,
     fixes([](uint64_t) { return hostkit::position_reply{}; }),
     [](const reports& seen) { EXPECT_EQ(first_cycle_at_motor(seen, 4095), 501U); }},

    {"slow_lamp_writes", host_slot::write_pin,
     "lamp writes of 2 s each: a refusal still shows in its own cycle and is gone in the next", 210,
     refusals_while_riding(), expect_refusals_shown_for_one_cycle, 2000},
    {"slow_motor_writes", host_slot::write_analog,
     "a motor write of 3 s: the refusal, stamped after it, shows in its cycle and is gone in the next", 210,
     refusals_while_riding(), expect_refusals_shown_for_one_cycle, 3000},
    {"slow_display_writes", host_slot::put_byte_b,
     "display bytes of 200 ms each: a refusal shows in its cycle and is gone in the next", 210,
     refusals_while_riding(), expect_refusals_shown_for_one_cycle, 200},
    {"slow_alert_writes", host_slot::put_byte_a, "alert bytes of 10 s each: the alert still goes out once, whole", 20,
     battery_at(100), [](const reports& seen) { EXPECT_EQ(alert_cycles(seen), (std::vector<uint64_t>{1})); },
     10000},
    {"slow_short_waits", host_slot::wait_short,
     "short waits of 200 ms: a refusal shows in its cycle and is gone in the next", 210, refusals_while_riding(),
     expect_refusals_shown_for_one_cycle, 200},
    {"slow_splash_waits", host_slot::wait_ms, "splash waits of an hour each change nothing in the cycles", 100,
     throttle_at(FULL_SCALE), [](const reports& seen) { EXPECT_EQ(seen[99].motor, 819U); }, 3600000},
};

class HostFaults : public testing::TestWithParam<fault_case> {};

TEST_P(HostFaults, RulesHoldAndTheControllerDoesWhatTheRowSays) {
    const fault_case& c = GetParam();
    // The slot is passed on only with a delay to go with it, so rows without `slow_ms` get a host
    // that slows nothing.
    slow_host host(c.inputs, c.slow_ms != 0 ? std::optional(c.slot) : std::nullopt, c.slow_ms);
    reports seen;
    // Set before the run starts, so that the report of cycle 1 is caught too and the indexing of
    // the expectations holds.
    host.on_cycle([&seen](const cycle_report& r) { seen.push_back(r); });
    const auto fault = hostkit::run_checked(host, c.cycles);
    // A broken rule ends the test here: the ride may have stopped early, and the expectations
    // index into `seen` as if it were complete.
    ASSERT_FALSE(fault) << c.must << "\n" << *fault;
    c.expect(seen);
}

INSTANTIATE_TEST_SUITE_P(EverySlot, HostFaults, testing::ValuesIn(FAULT_CASES), case_name<fault_case>);

}  // namespace
