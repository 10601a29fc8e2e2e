// Weeks parked while the host's millisecond clock wraps at 2^32 (every 49.7
// days): the 200 ms button rule and the 2000 ms refusal hold after any idle
// time. Cycles an hour apart let a month of parking run in milliseconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ride.h"

namespace {

using hostkit::lamp_levels;
using vq_test::FULL_SCALE;

const lamp_levels LOCKED{.unlocked = 0, .locked = 1};
const lamp_levels UNLOCKED{.unlocked = 1, .locked = 0};
const std::string TOO_FAST = "Too fast to lock";

constexpr uint64_t SECOND_MS = 1000;
constexpr uint64_t HOUR_MS = 3600 * SECOND_MS;
constexpr uint64_t DAY_MS = 24 * HOUR_MS;
constexpr uint64_t HALF_PERIOD_MS = uint64_t{1} << 31U;

// A ride given as the uptime of each cycle and the cycles whose button is
// down; the host's clock reads (start + uptime) modulo 2^32.
struct timeline {
    uint32_t clock_start_ms = 0;
    std::vector<uint64_t> uptime_ms;  // cycle n at uptime_ms[n - 1]
    std::vector<uint64_t> presses;
    uint32_t throttle = 0;
    uint32_t refusal_delay_ms = 5;    // a refusal's stamp, after its cycle's opening reading

    // Cycles every `step_ms` for `duration_ms` after the last one; returns the first new cycle.
    uint64_t run_for(uint64_t duration_ms, uint64_t step_ms) {
        const uint64_t first = uptime_ms.size() + 1;
        const uint64_t from = uptime_ms.empty() ? 0 : uptime_ms.back();
        for (uint64_t t = from + step_ms; t <= from + duration_ms; t += step_ms) {
            uptime_ms.push_back(t);
        }
        return first;
    }
    uint64_t cycle_at_or_after(uint64_t uptime) const {
        return static_cast<uint64_t>(std::lower_bound(uptime_ms.begin(), uptime_ms.end(), uptime) -
                                     uptime_ms.begin()) + 1;
    }
    uint64_t cycles() const { return uptime_ms.size(); }

    hostkit::cycle_input operator()(uint64_t n) const {
        hostkit::cycle_input in;
        in.clock_ms = static_cast<uint32_t>(clock_start_ms + uptime_ms.at(n - 1));
        in.later_clock_ms = in.clock_ms + refusal_delay_ms;
        in.throttle = throttle;
        in.position = hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
        in.button = std::find(presses.begin(), presses.end(), n) != presses.end() ? 1 : 0;
        return in;
    }
};

struct parking_case {
    const char* name;
    uint32_t clock_start_ms;
    uint64_t step_ms;            // between cycles while parked
    uint64_t press_days[4];      // lock, then unlock, lock, unlock
    friend void PrintTo(const parking_case& c, std::ostream* out) { *out << c.name; }
};

class ParkedForWeeks : public testing::TestWithParam<parking_case> {};

// Unlocked at 1 s, then locked and pressed three times more days apart: each
// press is accepted, however many times the clock wrapped in between.
TEST_P(ParkedForWeeks, EveryPressAfterTheIdleTimeIsAccepted) {
    const parking_case& c = GetParam();
    timeline ride;
    ride.clock_start_ms = c.clock_start_ms;
    ride.run_for(SECOND_MS, SECOND_MS);
    ride.run_for(c.press_days[3] * DAY_MS + c.step_ms, c.step_ms);
    ride.presses = {1};
    for (const uint64_t day : c.press_days) {
        ride.presses.push_back(ride.cycle_at_or_after(day * DAY_MS));
    }
    auto host = vq_test::ride(ride, ride.cycles());
    const lamp_levels expected[] = {UNLOCKED, LOCKED, UNLOCKED, LOCKED, UNLOCKED};
    for (size_t i = 0; i < ride.presses.size(); ++i) {
        EXPECT_EQ(host->lamps(ride.presses[i]), expected[i]) << "press " << i + 1 << " in cycle " << ride.presses[i];
        if (i > 0) {
            EXPECT_EQ(host->lamps(ride.presses[i] - 1), expected[i - 1]) << "before press " << i + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, ParkedForWeeks,
    testing::Values(parking_case{"from_zero_an_hour_a_cycle", 0, HOUR_MS, {30, 56, 70, 79}},
                    parking_case{"starting_high_an_hour_a_cycle", 3000000000U, HOUR_MS, {30, 56, 70, 79}},
                    // The longest step between cycles that still runs forwards (24.86 days).
                    parking_case{"just_under_half_the_period_a_cycle", 0, HALF_PERIOD_MS - 1, {30, 56, 100, 150}}),
    vq_test::case_name<parking_case>);

// Rides off after 60 days parked (an hour a cycle, three wraps), too fast to
// lock by cycle 60 of 30 ms: the refusal shows from its own cycle and goes
// once a cycle opens more than 2000 ms after its stamp.
TEST(ParkedForWeeks, ARefusalAfterwardsHoldsItsTwoSeconds) {
    timeline ride;
    ride.throttle = FULL_SCALE;
    ride.run_for(SECOND_MS, SECOND_MS);
    ride.run_for(60 * DAY_MS, HOUR_MS);
    const uint64_t riding = ride.run_for(10 * SECOND_MS, 30);
    const uint64_t refused = riding + 60;
    ride.presses = {1, refused};
    auto host = vq_test::ride(ride, ride.cycles());
    EXPECT_EQ(host->lamps(refused), UNLOCKED);
    EXPECT_EQ(host->display_text(refused), TOO_FAST);
    // Stamped 5 ms after the opening of its cycle: 1995 ms later is the last cycle that shows it.
    EXPECT_EQ(host->display_text(refused + 66), TOO_FAST);       // 1980 ms after the opening
    EXPECT_EQ(host->display_text(refused + 67).rfind("Speed: ", 0), 0U);  // 2010 ms
}

struct stamp_case {
    const char* name;
    uint32_t clock_start_ms;
    uint32_t refusal_delay_ms;
    uint64_t last_cycle_shown;  // cycles of step_ms after the one that posts it
    uint64_t step_ms = 30;
    friend void PrintTo(const stamp_case& c, std::ostream* out) { *out << c.name; }
};

class RefusalStamp : public testing::TestWithParam<stamp_case> {};

// The message posted in a cycle shows in that cycle whatever the fresh
// reading, and holds 2000 ms from a stamp never before the cycle's opening.
TEST_P(RefusalStamp, ShowsInItsOwnCycleAndHoldsTwoSeconds) {
    const stamp_case& c = GetParam();
    timeline ride;
    ride.clock_start_ms = c.clock_start_ms;
    ride.throttle = FULL_SCALE;
    ride.refusal_delay_ms = c.refusal_delay_ms;
    ride.run_for(30 * 100, 30);
    ride.run_for(c.step_ms * (c.last_cycle_shown + 2), c.step_ms);
    ride.presses = {1, 100};
    auto host = vq_test::ride(ride, ride.cycles());
    EXPECT_EQ(host->display_text(100), TOO_FAST);
    EXPECT_EQ(host->display_text(100 + c.last_cycle_shown), TOO_FAST);
    EXPECT_EQ(host->display_text(100 + c.last_cycle_shown + 1).rfind("Speed: ", 0), 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, RefusalStamp,
    testing::Values(stamp_case{"a_few_ms_after_the_opening", 1000, 5, 66},
                    // Half the period or more ahead would lie before the opening: held from the opening.
                    stamp_case{"half_the_period_ahead_is_the_opening_instant", 1000, 0x80000000U, 66},
                    stamp_case{"far_ahead_across_the_wrap", 0xFFFFF000U, 0xC0000000U, 66},
                    stamp_case{"same_as_the_opening", 1000, 0, 66},
                    stamp_case{"across_the_wrap_by_a_few_ms", 0xFFFFFFFFU - 30 * 100 - 2, 5, 66},
                    // A cycle every millisecond: the hold ends exactly 2000 ms after the stamp.
                    stamp_case{"to_the_millisecond", 1000, 5, 2005, 1},
                    stamp_case{"half_the_period_ahead_to_the_millisecond", 1000, 0x80000000U, 2000, 1},
                    // Just under half the period ahead is that far after: held till 2000 ms past it.
                    stamp_case{"just_under_half_the_period_ahead", 1000, 0x7FFFFFFFU, 2, uint64_t{1} << 30U}),
    vq_test::case_name<stamp_case>);

// A clock set back (less than half the period) counts back: the press it
// lands after is measured from the later reading, not taken as weeks passed.
TEST(ClockSetBack, DoesNotCountAsTimePassed) {
    const uint32_t clock[] = {5000, 5100, 4900, 5150, 5200, 5201};
    auto host = vq_test::ride(
        [&clock](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = clock[n - 1];
            in.button = n == 1 || n >= 3 ? 1 : 0;
            return in;
        },
        6);
    EXPECT_EQ(host->lamps(1), UNLOCKED);
    EXPECT_EQ(host->lamps(3), UNLOCKED);  // 100 ms before the accepted press
    EXPECT_EQ(host->lamps(5), UNLOCKED);  // exactly 200 ms after it
    EXPECT_EQ(host->lamps(6), LOCKED);
}

}  // namespace
