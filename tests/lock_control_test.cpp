// The lock button and its refusals, as the lamps and the display show them.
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
const std::string NO_PARKING = "Cannot Lock in a\r\nNo Parking Zone";
const std::string TOO_FAST = "Too fast to lock";

bool shows_dashboard(const hostkit::recording_host& host, uint64_t cycle) {
    return host.display_text(cycle).rfind("Speed: ", 0) == 0;
}

TEST(LockButton, IgnoredUntilTheClockPasses200) {
    // Held from the first cycle with the clock at 198, 199, 200, 201.
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(197 + n);
            in.button = n <= 4 ? 1 : 0;
            return in;
        },
        4);
    EXPECT_EQ(host->lamps(1), LOCKED);
    EXPECT_EQ(host->lamps(2), LOCKED);
    EXPECT_EQ(host->lamps(3), LOCKED);  // 200 is not past 200
    EXPECT_EQ(host->lamps(4), UNLOCKED);
}

TEST(LockButton, AnyNonzeroLevelIsAPress) {
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            in.button = n == 2 ? 0x80 : 0;
            return in;
        },
        2);
    EXPECT_EQ(host->lamps(2), UNLOCKED);
}

TEST(LockButton, HeldAtRestTogglesOnceMoreThan200msAfterEachAcceptedPress) {
    vq_test::steady_ride inputs;  // 30 ms a cycle: accepted every 7th cycle
    inputs.presses = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    auto host = vq_test::ride(inputs, 15);
    for (uint64_t n = 1; n <= 15; ++n) {
        const bool expect_unlocked = n < 8 || n >= 15;
        EXPECT_EQ(host->lamps(n), expect_unlocked ? UNLOCKED : LOCKED) << "cycle " << n;
    }
}

// Unlocked in cycle 1, full throttle for `steps_up` cycles, none for
// `steps_down`, then a press, which sees the speed of the cycle before.
struct locking_speed_case {
    const char* name;
    uint64_t steps_up, steps_down;
    bool locks;
    friend void PrintTo(const locking_speed_case& c, std::ostream* out) { *out << c.name; }
};

class LockingSpeed : public testing::TestWithParam<locking_speed_case> {};

TEST_P(LockingSpeed, LocksOnlyBelow1EvenWhereTheDashboardShows1) {
    const locking_speed_case& c = GetParam();
    const uint64_t press = c.steps_up + c.steps_down + 1;
    auto host = vq_test::ride(
        [&c, press](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            in.throttle = n <= c.steps_up ? FULL_SCALE : 0;
            in.button = (n == 1 || n == press) ? 1 : 0;
            return in;
        },
        press);
    EXPECT_EQ(host->display_text(press - 1), "Speed: 1.0\r\nBattery: 100.0%");
    EXPECT_EQ(host->lamps(press), c.locks ? LOCKED : UNLOCKED);
    if (!c.locks) {
        EXPECT_EQ(host->display_text(press), TOO_FAST);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Speeds, LockingSpeed,
    testing::Values(locking_speed_case{"just_above_098", 49, 0, true},
                    locking_speed_case{"just_above_1", 50, 0, false},
                    // 4.000000000000003 after 200 steps up, then exactly 1.0 after 150 down.
                    locking_speed_case{"exactly_1", 200, 150, false}),
    vq_test::case_name<locking_speed_case>);

TEST(LockButton, UnlocksAnywhereAtAnySpeedButNeverLocksInTheNoParkingZone) {
    vq_test::steady_ride inputs;
    inputs.latitude = vq_test::NO_PARKING_LAT;
    inputs.longitude = vq_test::NO_PARKING_LON;
    inputs.presses = {1, 20};
    auto host = vq_test::ride(inputs, 20);
    EXPECT_EQ(host->lamps(1), UNLOCKED);
    EXPECT_EQ(host->lamps(20), UNLOCKED);
    EXPECT_EQ(host->display_text(20), NO_PARKING);
}

TEST(LockButton, JudgesTheZoneOfTheFixReadInTheSameCycle) {
    // Unlocked outside; the fix enters the no-parking zone in cycle 10 and
    // leaves it in cycle 20, with a press in each of those cycles.
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            in.button = (n == 1 || n == 10 || n == 20) ? 1 : 0;
            in.position = n >= 10 && n < 20
                              ? hostkit::encode_position(vq_test::NO_PARKING_LAT, vq_test::NO_PARKING_LON)
                              : hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
            return in;
        },
        20);
    EXPECT_EQ(host->lamps(10), UNLOCKED);
    EXPECT_EQ(host->display_text(10), NO_PARKING);
    EXPECT_EQ(host->lamps(20), LOCKED);
}

TEST(LockButton, NoParkingRefusalWinsOverTooFast) {
    vq_test::steady_ride inputs;
    inputs.throttle = FULL_SCALE;
    inputs.latitude = vq_test::NO_PARKING_LAT;
    inputs.longitude = vq_test::NO_PARKING_LON;
    inputs.presses = {1, 200};
    auto host = vq_test::ride(inputs, 200);
    EXPECT_EQ(host->display_text(200), NO_PARKING);
}

TEST(LockButton, HeldWhereLockingIsRefusedReStampsTheRefusalAndStaysUnlocked) {
    vq_test::steady_ride inputs;
    inputs.latitude = vq_test::NO_PARKING_LAT;
    inputs.longitude = vq_test::NO_PARKING_LON;
    for (uint64_t n = 1; n <= 200; ++n) {
        inputs.presses.push_back(n);
    }
    auto host = vq_test::ride(inputs, 200);
    size_t clock_reads_after_motor = 0;
    for (uint64_t n = 1; n <= 200; ++n) {
        EXPECT_EQ(host->lamps(n), UNLOCKED) << "cycle " << n;
        if (n >= 8) {
            EXPECT_EQ(host->display_text(n), NO_PARKING) << "cycle " << n;
        }
        const auto calls = host->cycle_calls(n);
        clock_reads_after_motor += static_cast<size_t>(
            std::count_if(calls.begin() + 1, calls.end(),
                          [](const hostkit::host_call& c) { return c.slot == hostkit::host_slot::now_ms; }));
    }
    // Accepted in cycle 1 (unlock), then every 7th cycle posts again.
    EXPECT_EQ(clock_reads_after_motor, 28U);
}

// Refusal posted in cycle 10 at a clock 5 ms after the cycle's own reading.
struct hold_ride {
    uint32_t start_ms;
    uint32_t step_ms;
    std::vector<uint64_t> presses;
    hostkit::cycle_input operator()(uint64_t n) const {
        hostkit::cycle_input in;
        in.clock_ms = static_cast<uint32_t>(start_ms + step_ms * n);
        in.later_clock_ms = in.clock_ms + 5;
        in.throttle = FULL_SCALE;
        in.button = std::find(presses.begin(), presses.end(), n) != presses.end() ? 1 : 0;
        return in;
    }
};

TEST(RefusalMessage, ShownFromItsOwnCycleUntilACycleStartsMoreThan2000msAfterIt) {
    // Unlocked in cycle 1, too fast by cycle 60; the message is stamped at
    // clock(60) + 5 = 2505 and holds while the clock is at most 4505.
    hold_ride inputs{.start_ms = 1000, .step_ms = 25, .presses = {1, 60}};
    auto host = vq_test::ride(inputs, 150);
    EXPECT_TRUE(shows_dashboard(*host, 59));
    EXPECT_EQ(host->display_text(60), TOO_FAST);
    EXPECT_EQ(host->display_text(140), TOO_FAST);  // clock 4500
    EXPECT_TRUE(shows_dashboard(*host, 141));      // clock 4525
    EXPECT_EQ(host->lamps(145), UNLOCKED);
}

TEST(RefusalMessage, ANewRefusalReplacesTheTextAndRestartsTheHoldAndUnlockingKeepsIt) {
    // Posted at 2505, posted again at 3505: held while the clock is at most 5505.
    hold_ride inputs{.start_ms = 1000, .step_ms = 25, .presses = {1, 60, 100}};
    auto host = vq_test::ride(inputs, 190);
    EXPECT_EQ(host->display_text(150), TOO_FAST);
    EXPECT_EQ(host->display_text(180), TOO_FAST);
    EXPECT_TRUE(shows_dashboard(*host, 181));

    // Refused in the no-parking zone at cycle 10 (held through 3300), then
    // locked outside it at cycle 20 and unlocked at cycle 30: still shown.
    // Ridden off at full throttle, too fast at cycle 90: the shorter text
    // replaces the longer one whole.
    auto second = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            in.button = (n == 1 || n == 10 || n == 20 || n == 30 || n == 90) ? 1 : 0;
            in.throttle = n > 30 ? FULL_SCALE : 0;
            in.position = n < 15 ? hostkit::encode_position(vq_test::NO_PARKING_LAT, vq_test::NO_PARKING_LON)
                                 : hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
            return in;
        },
        90);
    EXPECT_EQ(second->lamps(20), LOCKED);
    EXPECT_EQ(second->lamps(30), UNLOCKED);
    EXPECT_EQ(second->display_text(30), NO_PARKING);
    EXPECT_EQ(second->display_text(90), TOO_FAST);
}

// The clock wraps at 2^32 ms; both interval tests keep working across it.
TEST(ClockWrap, APressAfterTheWrapFollowsThe200msRule) {
    constexpr uint32_t before_wrap = 0xFFFFFFFFU - 99;  // 2^32 - 100
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = before_wrap + static_cast<uint32_t>(50 * (n - 1));  // wraps in cycle 3
            in.button = (n == 1 || n == 5 || n == 6) ? 1 : 0;
            return in;
        },
        6);
    EXPECT_EQ(host->lamps(1), UNLOCKED);  // accepted: a clock that starts high
    EXPECT_EQ(host->lamps(5), UNLOCKED);  // 200 ms after: not more than 200
    EXPECT_EQ(host->lamps(6), LOCKED);    // 250 ms after, across the wrap
}

TEST(ClockWrap, ARefusalPostedJustBeforeTheWrapExpiresAbout2000msLater) {
    // Refusal at about 2^32 - 500 ms.
    hold_ride inputs{.start_ms = 0xFFFFFFFFU - 1500 - 25 * 60, .step_ms = 25, .presses = {1, 60}};
    auto host = vq_test::ride(inputs, 150);
    EXPECT_EQ(host->display_text(60), TOO_FAST);
    EXPECT_EQ(host->display_text(140), TOO_FAST);
    EXPECT_TRUE(shows_dashboard(*host, 141));
}

TEST(ClockWrap, ARefusalStampedAfterTheWrapInACycleOpenedBeforeItShowsAndHolds) {
    // Cycle 60 opens 16 ms before the wrap; its refusal is stamped 32 ms later, at 16.
    constexpr uint32_t cycle_60 = 0xFFFFFFFFU - 15;
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = cycle_60 + static_cast<uint32_t>(30 * (n - 60));
            in.later_clock_ms = in.clock_ms + 32;
            in.throttle = FULL_SCALE;
            in.button = (n == 1 || n == 60) ? 1 : 0;
            return in;
        },
        140);
    EXPECT_EQ(host->display_text(60), TOO_FAST);
    EXPECT_EQ(host->display_text(127), TOO_FAST);  // clock 1994: 1978 ms after the stamp
    EXPECT_TRUE(shows_dashboard(*host, 128));      // clock 2024: 2008 ms after
}

TEST(ClockWrap, AClockThatStartsHighAcceptsTheFirstPress) {
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = 3000000000U + static_cast<uint32_t>(n);
            in.button = 1;
            return in;
        },
        1);
    EXPECT_EQ(host->lamps(1), UNLOCKED);
}

}  // namespace
