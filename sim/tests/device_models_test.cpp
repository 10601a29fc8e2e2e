// The device models, where a fault in them would mislead a ride: what the
// display shows, how timelines ramp, how the button and the receiver fail,
// how far the vehicle goes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "hostkit/vehicle_facts.h"
#include "sim/devices/battery.h"
#include "sim/devices/character_display.h"
#include "sim/devices/lock_button.h"
#include "sim/devices/position_receiver.h"
#include "sim/devices/throttle.h"
#include "sim/devices/timeline_cursor.h"
#include "sim/ride/vehicle.h"

namespace {

using namespace vqsim;

// Feeds the bytes through receive() one at a time, so each is decoded at once. The cast matters
// where char is signed: 0xFE would otherwise be a negative number rather than 254.
void send(character_display& display, const std::string& bytes) {
    for (char byte : bytes) {
        display.receive(static_cast<uint8_t>(byte));
    }
}

// The command prefix 0xFE followed by the clear command. Keeping it a separate string also ends
// the hex escape: written in one literal with a following "ab", the escape would take those
// letters as further hex digits.
const std::string CLEAR = "\xFE\x01";

TEST(CharacterDisplay, ClearAndCrlfPlaceTheTwoLines) {
    character_display display;
    send(display, CLEAR + "Speed: 4.0\r\nBattery: 99.5%");
    EXPECT_EQ(display.line(0), "Speed: 4.0");
    EXPECT_EQ(display.line(1), "Battery: 99.5%");
    // No line break is sent here, so the second line can only come out empty if the clear wiped
    // both lines.
    send(display, CLEAR + "Too fast to lock");
    EXPECT_EQ(display.line(0), "Too fast to lock");
    EXPECT_EQ(display.line(1), "");
    // "Too fast to lock" is exactly 16 characters, so a full line must not count as an overflow.
    EXPECT_FALSE(display.overflowed());
}

TEST(CharacterDisplay, CarriageReturnAloneOverwritesTheLine) {
    character_display display;
    // The return moves the cursor to column 0 and erases nothing: "St" lands on the same two
    // letters and the rest of the word stays.
    send(display, CLEAR + "Starting\rSt");
    EXPECT_EQ(display.line(0), "Starting");
    // The cursor is still at column 2 from the bytes before, so "op" replaces the "ar" of
    // "Starting".
    send(display, "op");
    EXPECT_EQ(display.line(0), "Stopting");
}

TEST(CharacterDisplay, ALinePastSixteenColumnsIsCutAndFlagged) {
    character_display display;
    // The first line is 18 characters, 9 for "Battery: " and 9 for the figure. The last two are
    // dropped rather than wrapped onto the second line.
    send(display, CLEAR + "Battery: 100000.0%\r\nok");
    EXPECT_EQ(display.line(0), "Battery: 100000.");
    EXPECT_EQ(display.line(1), "ok");
    EXPECT_TRUE(display.overflowed());
    // The flag stays up until it is cleared, so it is lowered here to let the third-line case
    // raise it by itself.
    display.clear_overflow();
    send(display, CLEAR + "a\r\nb\r\nthird line");
    EXPECT_TRUE(display.overflowed());
    // A third line is dropped. It neither scrolls the screen nor overwrites the second line.
    EXPECT_EQ(display.line(1), "b");
}

TEST(CharacterDisplay, AnUnknownCommandIsCountedNotShown) {
    character_display display;
    // Both bytes of the unknown command are swallowed and the text runs on at the next column. The
    // "c" is a string of its own because "\x02c" would be read as the single byte 0x2C.
    send(display, CLEAR + "ab\xFE\x02" + "c");
    EXPECT_EQ(display.line(0), "abc");
    EXPECT_EQ(display.unknown_commands(), 1U);
}

// What the ride host does: a refresh's bytes taken, then settled at the
// cycle's end. Each case is checked against the same bytes decoded one by one.
struct settled_refresh {
    std::string bytes;
    bool decodes;  // settle() says something was decoded
};

TEST(CharacterDisplay, ARefreshTakenAndSettledDecodesOnlyWhenItDiffers) {
    const std::string dashboard = CLEAR + "Speed: 0.0\r\nBattery: 100.0%";
    const std::string long_lines = CLEAR + std::string(40, 'a') + "\r\n" + std::string(30, 'b');  // past the buffer
    // The order of the rows matters, because whether a refresh decodes depends on the one before
    // it. A row moved or inserted can change the expected value of the row that follows.
    const std::vector<settled_refresh> refreshes{
        {dashboard, true},
        {dashboard, false},                             // the same again
        {CLEAR + "Speed: 0.0\r\nBattery: 100.1%", true},  // one byte differs, same length
        {CLEAR + "Speed: 0.0\r\nBattery: 100.1%", false},
        {CLEAR + "Too fast to lock", true},              // shorter: the stale bytes past it are not its own
        {dashboard, true},
        {long_lines, true},
        {long_lines, true},                             // too long to be remembered
        {dashboard, true},
        {dashboard + "\r\n\r\nx", true},                // an overflow, remembered with the refresh
        {dashboard + "\r\n\r\nx", false},
    };
    // Both displays live through the whole table: one takes and settles, the other decodes each
    // byte, and after each refresh the two must show the same.
    character_display taken;
    character_display reference;
    for (const settled_refresh& refresh : refreshes) {
        for (const char byte : refresh.bytes) {
            // A false from take() means the byte was not taken, so the same byte goes on to
            // take_past_full(). The 74-byte refresh of long lines is there to reach this branch.
            if (!taken.take(static_cast<uint8_t>(byte))) {
                taken.take_past_full(static_cast<uint8_t>(byte));
            }
        }
        EXPECT_EQ(taken.settle(), refresh.decodes) << refresh.bytes;
        send(reference, refresh.bytes);
        EXPECT_EQ(taken.line(0), reference.line(0)) << refresh.bytes;
        EXPECT_EQ(taken.line(1), reference.line(1)) << refresh.bytes;
        EXPECT_EQ(taken.overflowed(), reference.overflowed()) << refresh.bytes;
        // Both flags are lowered after each refresh so that the next has to raise its own. That is
        // what tests the last row: settle() decodes nothing, yet the overflow must be reported
        // again, as the reference does after decoding the bytes in full.
        taken.clear_overflow();
        reference.clear_overflow();
    }
    EXPECT_FALSE(taken.settle()) << "nothing taken since";
}

TEST(TimelineCursor, RampsLinearlyHoldsOutsideAndStepsAtARepeatedTime) {
    // Two points share the time 6.0, which makes a step. Just before it the value is still 100,
    // and at 6.0 itself the later point already counts, giving 0.
    const timeline points{{2.0, 0.0}, {4.0, 100.0}, {6.0, 100.0}, {6.0, 0.0}};
    timeline_cursor cursor(points);
    const std::vector<std::pair<double, double>> readings{
        {0.0, 0.0}, {2.0, 0.0}, {3.0, 50.0}, {3.5, 75.0}, {5.9, 100.0}, {6.0, 0.0}, {100.0, 0.0}};
    for (const auto& [time_s, value] : readings) {
        EXPECT_DOUBLE_EQ(cursor.at(time_s), value) << "at " << time_s << " s";
    }
    const timeline empty;
    // With no points at all, at() gives back its second argument.
    EXPECT_DOUBLE_EQ(timeline_cursor(empty).at(1.0, 7.0), 7.0);
}

TEST(LockButton, IsPressedForTheHoldAndStuckOverrides) {
    button_setup setup;
    // The press starts at 1.0 and lasts 0.5 s. The start belongs to it and the end does not: 1.49
    // reads pressed and 1.5 released. The stuck window from 5.0 to 6.0 is bounded the same way.
    setup.presses = {{1.0, 0.5}};
    setup.faults = {{button_fault_kind::stuck_pressed, {5.0, 6.0}, 20.0, 2.0, {}}};
    lock_button button(setup);
    const std::vector<std::pair<double, int>> levels{{0.9, 0}, {1.0, 1}, {1.49, 1}, {1.5, 0}, {4.9, 0},
                                                     {5.0, 1}, {5.99, 1}, {6.0, 0}};
    for (const auto& [time_s, level] : levels) {
        EXPECT_EQ(button.level(time_s), level) << "at " << time_s << " s";
    }
}

TEST(LockButton, BounceChattersAroundBothEdgesOnly) {
    button_setup setup;
    setup.presses = {{1.0, 0.5}};
    // The bounce lasts 10 ms in steps of 2 ms. Even steps read the new level and odd steps the old
    // one: 2.5 ms after the press falls in step 1 and reads 0, 4.5 ms falls in step 2 and reads 1.
    // The readings sit inside the steps, so rounding at a step's edge cannot turn them.
    setup.faults = {{button_fault_kind::bounce, {0.0, FOREVER}, 10.0, 2.0, {}}};
    lock_button button(setup);
    // Down edge at 1.000: pressed, flipped, pressed, ... settles pressed after 10 ms.
    const std::vector<std::pair<double, int>> levels{{1.0005, 1}, {1.0025, 0}, {1.0045, 1}, {1.0065, 0},
                                                     {1.0105, 1}, {1.2, 1},    {1.5005, 0}, {1.5025, 1},
                                                     {1.5105, 0}};
    for (const auto& [time_s, level] : levels) {
        EXPECT_EQ(button.level(time_s), level) << "at " << time_s << " s";
    }
}

TEST(ThrottleInput, RoundsCountsAndFaultsReplaceTheReading) {
    throttle_setup setup;
    setup.counts = {{0.0, 0.0}, {10.0, 4095.0}};
    // The third field is the count given while the fault is on, whatever the ramp says: at 9.0 s
    // the ramp alone would give about 3686, but the open circuit gives 0.
    setup.faults = {{throttle_fault_kind::over_range, {2.0, 3.0}, 65535, {}},
                    {throttle_fault_kind::open_circuit, {8.0, FOREVER}, 0, {}}};
    throttle_input throttle(setup);
    EXPECT_EQ(throttle.count(1.0), 410U);  // 409.5 rounds up
    EXPECT_EQ(throttle.count(2.5), 65535U);
    EXPECT_EQ(throttle.count(5.0), 2048U);
    EXPECT_EQ(throttle.count(9.0), 0U);
}

TEST(BatterySensor, DrainsWithTimeAndDistanceAndSagsWithLoad) {
    battery_setup setup;
    setup.start_pct = 100.0;
    setup.drain_pct_per_s = 0.1;
    setup.drain_pct_per_m = 0.01;
    // The sag is at its full 10 percent at a load of 4095 and absent at a load of 0. It is taken
    // off after the drain by time and distance.
    setup.sags = {{{50.0, 60.0}, 10.0, {}}};
    battery_sensor battery(setup);
    EXPECT_EQ(battery.count(0.0, 0.0, 4095), 4095U);
    // Counts are rounded to the nearest: 90 percent of 4095 is 3685.5 and gives 3686, while 84.5
    // percent is 3460.275 and gives 3460.
    EXPECT_EQ(battery.count(100.0, 0.0, 4095), 3686U);     // 90 percent
    EXPECT_EQ(battery.count(100.0, 1000.0, 0), 3276U);     // 80 percent
    EXPECT_EQ(battery.count(55.0, 0.0, 4095), 3460U);      // 94.5 percent less the 10 percent sag
    EXPECT_EQ(battery.count(55.0, 0.0, 0), 3870U);         // no load, no sag
    EXPECT_EQ(battery.count(2000.0, 0.0, 0), 0U);          // never below empty
}

TEST(PositionReceiver, RepliesTheTrueFixAsTwoLittleEndianDoubles) {
    const position_setup setup;
    position_receiver receiver(setup);
    const hostkit::position_reply& reply = receiver.answer(1.0, {38.88, -77.02});
    // The latitude fills bytes 0 to 7 and the longitude bytes 8 to 15, so byte 7 is the top byte
    // of the latitude.
    EXPECT_EQ(reply[7], 0x40);  // 38.88 = 0x4043_70A3_D70A_3D71, least significant byte first
    EXPECT_EQ(reply[0], 0x71);
    EXPECT_DOUBLE_EQ(hostkit::decode_position(reply).latitude, 38.88);
    EXPECT_DOUBLE_EQ(hostkit::decode_position(reply).longitude, -77.02);
}

// Sets only the kind and the window. What a kind needs besides, such as an offset or a seed, the
// tests fill in afterwards through setup.faults, before they build the receiver.
position_fault fault(position_fault_kind kind, time_window window) {
    position_fault made;
    made.kind = kind;
    made.window = window;
    return made;
}

// A device keeps its last reading until its next change. Read at rising
// times, it must give what a device of the same setup reading that time
// first gives, across timeline points, presses and fault windows, and when a
// window is written after the start, as the ride does for faults it starts.
std::vector<double> reading_times() {
    std::vector<double> times;
    // A step of 1/16 s is exact in binary, so the sum reaches 8.0 and 10.0 exactly and the tests
    // may compare with ==. With a step such as 0.1 the sum would drift and those branches might
    // never run.
    for (double time_s = 0.0; time_s < 12.0; time_s += 0.0625) {
        times.push_back(time_s);
    }
    return times;
}

TEST(HeldReadings, TheThrottleHoldsOnlyWhileNothingChanges) {
    throttle_setup setup;
    // Flat from 1 to 2 s, a ramp to 3 s, flat again to 5 s and a step down to 100 there, so the
    // held count has to be dropped at a slope's start and at a step.
    setup.counts = {{1.0, 0.0}, {2.0, 0.0}, {3.0, 4095.0}, {5.0, 4095.0}, {5.0, 100.0}};
    setup.faults = {{throttle_fault_kind::over_range, {6.0, 7.0}, 65535, {}},
                    {throttle_fault_kind::open_circuit, {FOREVER, FOREVER}, 0, {}}};
    throttle_input held(setup);
    for (const double time_s : reading_times()) {
        if (time_s == 8.0) {
            // The held throttle is handed no new setup, so it can match the fresh one between 8.5
            // and 9.5 s only by reading this same object.
            setup.faults[1].window = {8.5, 9.5};  // started by the ride
            // By now the count has stood at 100 since the fault ended at 7 s and no change lies
            // ahead. Without this call the held throttle could go on giving 100 past 8.5 s.
            held.forget_steady();
        }
        throttle_input fresh(setup);
        ASSERT_EQ(held.count(time_s), fresh.count(time_s)) << "at " << time_s << " s";
    }
}

TEST(HeldReadings, TheBatteryHoldsWhileTheVehicleStandsAndNoSagIsOn) {
    battery_setup setup;
    setup.drain_pct_per_m = 0.5;
    // The first sag falls while the vehicle stands at 2 m, so the reading must change although the
    // distance does not. The second, at FOREVER, stays off until the loop moves its window.
    setup.sags = {{{4.0, 5.0}, 10.0, {}}, {{FOREVER, FOREVER}, 20.0, {}}};
    battery_sensor held(setup);
    for (const double time_s : reading_times()) {
        if (time_s == 8.0) {
            setup.sags[1].window = {8.5, FOREVER};
            held.forget_steady();
        }
        const double distance_m = time_s < 2.0 || time_s > 10.0 ? std::floor(time_s) : 2.0;  // moves, stands, moves
        battery_sensor fresh(setup);
        ASSERT_EQ(held.count(time_s, distance_m, 2000), fresh.count(time_s, distance_m, 2000)) << "at " << time_s << " s";
    }
    battery_setup draining;
    draining.drain_pct_per_s = 1.0;
    battery_sensor over_time(draining);
    const uint32_t earlier = over_time.count(1.0, 0.0, 0);
    // Half a second at 1 percent a second is about 20 counts of 4095, too much for rounding to
    // hide.
    EXPECT_NE(earlier, over_time.count(1.5, 0.0, 0)) << "a charge that drains with time never holds";
}

TEST(HeldReadings, TheButtonHoldsBetweenItsEdges) {
    button_setup setup;
    // The third press, 3.5 to 3.75 s, lies inside the second, 3.0 to 5.0 s, so the presses do not
    // end in the order they are listed.
    setup.presses = {{1.0, 0.5}, {3.0, 2.0}, {3.5, 0.25}};
    setup.faults = {{button_fault_kind::bounce, {2.9, 3.2}, 10.0, 2.0, {}},
                    {button_fault_kind::stuck_pressed, {FOREVER, FOREVER}, 20.0, 2.0, {}}};
    lock_button held(setup);
    for (const double time_s : reading_times()) {
        if (time_s == 8.0) {
            setup.faults[1].window = {9.0, 9.5};
            held.forget_steady();
        }
        if (time_s == 10.0) {
            // No forget_steady() follows, so press_now() itself has to end a released level that
            // is being held.
            held.press_now(time_s, 0.5);
        }
        lock_button fresh(setup);
        if (time_s >= 10.0) {
            // The fresh button is rebuilt for each reading and knows of no earlier press, so the
            // press is replayed at 10.0, not at time_s. Otherwise it would start anew each time
            // and never end.
            fresh.press_now(10.0, 0.5);
        }
        ASSERT_EQ(held.level(time_s), fresh.level(time_s)) << "at " << time_s << " s";
    }
}

TEST(HeldReadings, TheReceiverRepeatsAReplyOnlyForTheSameFixWithNoFaultOn) {
    position_setup setup;
    setup.faults = {fault(position_fault_kind::jump, {3.0, 4.0}), fault(position_fault_kind::frozen, {FOREVER, FOREVER})};
    setup.faults[0].offset = {0.5, 0.0};
    position_receiver held(setup);
    // A new receiver for each reading would not do here: a frozen fault repeats the last fix, so
    // the reference needs the same history of answers. Only its held reply is dropped.
    position_receiver reference(setup);  // asked the same, but always afresh
    for (const double time_s : reading_times()) {
        if (time_s == 8.0) {
            setup.faults[1].window = {8.5, 9.5};
            held.forget_steady();
        }
        // The true latitude goes from 18 to 19 at 9.0 s, inside the frozen window of 8.5 to 9.5 s,
        // so a freeze that let the new fix through would show.
        const geo_point truth{time_s < 6.0 ? 10.0 : 10.0 + std::floor(time_s), 20.0};  // stands, then moves each second
        const hostkit::position_reply expected = reference.answer(time_s, truth);
        reference.forget_steady();
        ASSERT_EQ(held.answer(time_s, truth), expected) << "at " << time_s << " s";
        ASSERT_EQ(held.reported().latitude, reference.reported().latitude) << "at " << time_s << " s";
    }
}

TEST(PositionReceiver, FaultsBendTheReply) {
    position_setup setup;
    // The windows leave gaps between them, so one receiver can go through the faults in turn, and
    // the reading at 2.5 s can show that a fault leaves nothing behind.
    setup.faults = {fault(position_fault_kind::frozen, {1.0, 2.0}), fault(position_fault_kind::all_zero, {3.0, 4.0}),
                    fault(position_fault_kind::not_a_number, {5.0, 6.0}), fault(position_fault_kind::jump, {7.0, 8.0})};
    setup.faults.back().offset = {0.5, -0.25};
    position_receiver receiver(setup);
    // This answer comes before the freeze and gives it a fix to hold. Its own result is not
    // needed.
    receiver.answer(0.5, {10.0, 20.0});
    EXPECT_DOUBLE_EQ(hostkit::decode_position(receiver.answer(1.5, {11.0, 21.0})).latitude, 10.0) << "frozen at the last fix";
    EXPECT_DOUBLE_EQ(hostkit::decode_position(receiver.answer(1.9, {12.0, 22.0})).longitude, 20.0) << "still frozen";
    EXPECT_DOUBLE_EQ(hostkit::decode_position(receiver.answer(2.5, {13.0, 23.0})).latitude, 13.0) << "thawed";
    const hostkit::position_reply zero = receiver.answer(3.5, {13.0, 23.0});
    EXPECT_EQ(std::count(zero.begin(), zero.end(), 0), 16);
    EXPECT_TRUE(std::isnan(hostkit::decode_position(receiver.answer(5.5, {13.0, 23.0})).latitude));
    const geo_point jumped = hostkit::decode_position(receiver.answer(7.5, {13.0, 23.0}));
    EXPECT_DOUBLE_EQ(jumped.latitude, 13.5);
    EXPECT_DOUBLE_EQ(jumped.longitude, 22.75);
}

// The reply slips on the wire: late by whole bytes, or with one byte doubled.
TEST(PositionReceiver, ByteFaultsShiftOrRepeatTheReply) {
    position_setup setup;
    setup.faults = {fault(position_fault_kind::shift, {1.0, 3.0}), fault(position_fault_kind::repeat, {4.0, 5.0})};
    setup.faults[0].bytes = 3;
    setup.faults[1].repeated_byte = 5;
    position_receiver receiver(setup);
    const hostkit::position_reply before = receiver.answer(0.5, {10.0, 20.0});
    const hostkit::position_reply truth = hostkit::encode_position(11.0, 21.0);
    const hostkit::position_reply shifted = receiver.answer(1.5, {11.0, 21.0});
    EXPECT_TRUE(std::equal(before.end() - 3, before.end(), shifted.begin())) << "the tail of the reply before";
    // A slip of 3 puts the first 13 bytes of the true reply at places 3 to 15, and its last 3 are
    // left over for the next reply.
    EXPECT_TRUE(std::equal(truth.begin(), truth.end() - 3, shifted.begin() + 3));
    // The first eight bytes are now 00 34 40 from the old longitude and five zero bytes of the new
    // latitude: a number next to zero, not NaN, so it can be compared for equality.
    EXPECT_EQ(hostkit::decode_position(shifted).latitude, receiver.reported().latitude) << "reported as the controller got it";
    EXPECT_NE(receiver.reported().latitude, 11.0);
    const hostkit::position_reply again = receiver.answer(2.5, {12.0, 22.0});
    EXPECT_TRUE(std::equal(truth.end() - 3, truth.end(), again.begin())) << "the slip carries on";
    const hostkit::position_reply repeated = receiver.answer(4.5, {11.0, 21.0});
    // Bytes 0 to 5 are true, byte 5 comes again as byte 6, and the rest follow one place late, so
    // the last byte of the true reply is lost.
    EXPECT_TRUE(std::equal(truth.begin(), truth.begin() + 6, repeated.begin()));
    EXPECT_EQ(repeated[6], truth[5]);
    EXPECT_TRUE(std::equal(truth.begin() + 6, truth.end() - 1, repeated.begin() + 7));
    EXPECT_EQ(hostkit::decode_position(receiver.answer(5.5, {11.0, 21.0})).latitude, 11.0) << "whole again";
}

TEST(PositionReceiver, NoiseIsTheSameForTheSameSeedAndAboutItsSize) {
    position_setup setup;
    setup.faults = {fault(position_fault_kind::noise, {})};
    setup.faults.back().noise_m = 10.0;
    setup.faults.back().seed = 3;
    position_receiver first(setup);
    position_receiver second(setup);
    double sum_of_squares = 0.0;
    constexpr int READINGS = 2000;
    for (int i = 0; i < READINGS; ++i) {
        const geo_point a = hostkit::decode_position(first.answer(i, {38.88, -77.02}));
        const geo_point b = hostkit::decode_position(second.answer(i, {38.88, -77.02}));
        ASSERT_EQ(a.latitude, b.latitude);
        ASSERT_EQ(a.longitude, b.longitude);
        // The size is measured along latitude alone, where a degree has the same length at any
        // longitude. The root mean square is used because signed errors would cancel.
        const double north_m = (a.latitude - 38.88) * METRES_PER_DEGREE;
        sum_of_squares += north_m * north_m;
    }
    EXPECT_NEAR(std::sqrt(sum_of_squares / READINGS), 10.0, 1.0);
}

TEST(Vehicle, FollowsTheRouteAtTheCommandedSpeedAndStopsAtItsEnd) {
    position_setup setup;
    setup.route = {{38.88, -77.02}, {38.88 + 100.0 / METRES_PER_DEGREE, -77.02}, {38.88 + 100.0 / METRES_PER_DEGREE, -77.0}};
    vehicle ride(setup, 1.0);  // speed 1.0 is a metre per second
    ride.set_speed(0.0, 10.0);
    ride.advance_to(5.0);
    EXPECT_NEAR(ride.distance_m(), 50.0, 1e-9);
    EXPECT_NEAR(ride.position().latitude, 38.88 + 50.0 / METRES_PER_DEGREE, 1e-12);
    ride.set_speed(12.0, 0.0);  // 70 m into the first leg, then held
    ride.advance_to(100.0);
    // The 7 s from 5 to 12 are still ridden at 10 m/s before the new speed counts: 50 + 70 = 120
    // m, which is 20 m past the corner.
    EXPECT_NEAR(ride.distance_m(), 120.0, 1e-9);
    ride.set_speed(100.0, 10.0);
    ride.advance_to(101.0);
    EXPECT_NEAR(ride.distance_m(), 130.0, 1e-9) << "round the corner";
    EXPECT_GT(ride.position().longitude, -77.02);
    EXPECT_FALSE(ride.arrived());
    ride.advance_to(10000.0);
    EXPECT_TRUE(ride.arrived());
    // The second leg is under 2 km, far less than the time allows, so the position must stop
    // exactly on the last point of the route.
    EXPECT_DOUBLE_EQ(ride.position().longitude, -77.0);
}

TEST(Vehicle, FollowsFixesBetweenTheirTimes) {
    position_setup setup;
    setup.fixes = {{10.0, {38.88, -77.02}}, {20.0, {38.88 + 100.0 / METRES_PER_DEGREE, -77.02}}};
    vehicle ride(setup, 1.0);
    ride.advance_to(5.0);
    // Before the first fix the vehicle stands at it, and after the last it stays there. Halfway
    // between the two times it has gone half of the 100 m.
    EXPECT_DOUBLE_EQ(ride.position().latitude, 38.88);
    ride.advance_to(15.0);
    EXPECT_NEAR(ride.distance_m(), 50.0, 1e-6);
    ride.advance_to(30.0);
    EXPECT_NEAR(ride.distance_m(), 100.0, 1e-6);
}

TEST(Vehicle, AStepInTheFixesIsAJumpNotTravel) {
    position_setup setup;
    const double north = 38.88 + 100.0 / METRES_PER_DEGREE;
    // Two fixes at 10.0 s make a jump of 0.01 degrees, over a kilometre. The later leg, from 20 to
    // 30 s, is 100 m of real travel, since north + 0.01 lies 100 m beyond 38.89.
    setup.fixes = {{0.0, {38.88, -77.02}}, {10.0, {38.88, -77.02}}, {10.0, {38.89, -77.02}},
                   {20.0, {38.89, -77.02}}, {30.0, {north + 0.01, -77.02}}};
    vehicle ride(setup, 1.0);
    ride.advance_to(9.9);
    ride.advance_to(10.1);
    EXPECT_DOUBLE_EQ(ride.position().latitude, 38.89);
    EXPECT_NEAR(ride.distance_m(), 0.0, 1e-9) << "the step carried the vehicle, it did not ride there";
    // This single advance covers the rest of the standstill and half of the leg, so 50 m are added
    // and nothing from the jump.
    ride.advance_to(25.0);
    EXPECT_NEAR(ride.distance_m(), 50.0, 1e-6);
    ride.advance_to(40.0);
    EXPECT_NEAR(ride.distance_m(), 100.0, 1e-6);
}

}  // namespace
