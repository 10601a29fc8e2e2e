// What a host sees from vq_main up to the end of the first cycle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ride.h"

namespace {

using hostkit::host_call;
using hostkit::host_slot;

// The calls of bytes sent through the paced display link.
void sent_to_display(std::vector<std::string>& calls, const std::string& bytes) {
    // Each byte adds two entries, the send and its wait, so CLEAR alone adds four. Where char is
    // signed, 0xFE would be negative without the cast to uint8_t.
    for (char byte : bytes) {
        calls.push_back(describe(
            host_call{.slot = host_slot::put_byte_b, .channel = 0, .value = static_cast<uint8_t>(byte)}));
        calls.push_back("wait_short(10)");
    }
}

const std::string CLEAR = "\xFE\x01";

TEST(Startup, LightsTheLockedLampThenRunsTheSplashByteForByte) {
    auto host = vq_test::ride(vq_test::steady_ride{}, 1);

    std::vector<std::string> expected = {"write_pin(0, 2, 1)"};
    sent_to_display(expected, CLEAR + "Starting up");
    for (const char* text : {"Starting up.", "Starting up..", "Starting up..."}) {
        expected.push_back("wait_ms(500)");
        // From the second text on, two clears come before each text, while the first has one.
        sent_to_display(expected, CLEAR + CLEAR + text);
    }
    expected.push_back("wait_ms(1500)");
    sent_to_display(expected, CLEAR);

    EXPECT_EQ(describe(host->startup_calls()), expected);
}

TEST(Startup, FirstCycleAtFullThrottleStaysLockedAndStill) {
    vq_test::steady_ride inputs;
    inputs.throttle = vq_test::FULL_SCALE;
    auto host = vq_test::ride(inputs, 1);

    // Comparing the whole vector also requires exactly one motor write in the single cycle.
    EXPECT_EQ(host->motor_values(), std::vector<uint32_t>{0});
    EXPECT_EQ(host->lamps(1), (hostkit::lamp_levels{.unlocked = 0, .locked = 1}));
    // The splash ends on a clear, so the first dashboard follows two clears.
    const std::vector<std::string> frames = host->display_frames();
    // An assert stops the test here, because with fewer than two frames size() - 2 would wrap
    // round and index out of range.
    ASSERT_GE(frames.size(), 2U);
    EXPECT_EQ(frames[frames.size() - 2], "");
    EXPECT_EQ(frames.back(), "Speed: 0.0\r\nBattery: 100.0%");
}

TEST(Cycle, QuietCycleMakesExactlyTheseCallsInThisOrder) {
    vq_test::steady_ride inputs;
    // 0.0 is all zero bits as a double, so the sixteen position bytes expected below are 0x00 in
    // either byte order.
    inputs.latitude = 0.0;
    inputs.longitude = 0.0;
    auto host = vq_test::ride(inputs, 2);

    std::vector<std::string> expected = {
        "now_ms() -> 1060", "read_pin(0, 0) -> 0", "read_analog(0, 0) -> 0", "read_analog(0, 1) -> 4095",
        "put_byte_b(1, 0xFF)"};
    for (int i = 0; i < 16; ++i) {
        expected.push_back("get_byte_b(1) -> 0x00");
    }
    expected.push_back("write_analog(0, 0, 0)");
    // The reading of 4095 gives 4095 / 4095 * 100, hence 100.0%.
    sent_to_display(expected, CLEAR + "Speed: 0.0\r\nBattery: 100.0%");
    // Both lamp pins are expected again although the lock state has not changed.
    expected.insert(expected.end(), {"write_pin(0, 1, 0)", "write_pin(0, 2, 1)", "wait_short(10)"});

    EXPECT_EQ(describe(host->cycle_calls(2)), expected);
}

}  // namespace
