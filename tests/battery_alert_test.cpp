// The one-time "Battery low" alert on link A.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ride.h"

namespace {

// Plays short rides on a recording host and checks in which cycle the alert goes out, what it says
// and which calls surround it. This helper gives one battery count per cycle, 30 ms apart; the
// test with presses and zones builds its inputs itself.
std::unique_ptr<hostkit::recording_host> ride_with_battery(std::vector<uint32_t> counts) {
    // Taken before the call, because the vector is moved into the lambda there and the order in
    // which arguments are evaluated is not fixed.
    const uint64_t cycles = counts.size();
    return vq_test::ride(
        [counts = std::move(counts)](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            // Cycles count from 1, so cycle 4 reads counts[3].
            in.battery = counts[n - 1];
            return in;
        },
        cycles);
}

TEST(BatteryAlert, GoesOutInTheFirstCycleBelow90PercentAfterTheLamps) {
    auto host = ride_with_battery({4095, 3686, 3686, 3685, 3685});
    // 3685 / 4095 is 89.99 percent, the first charge below 90; cycle 5 stays there and adds no
    // second alert.
    EXPECT_EQ(host->alert_cycles(), std::vector<uint64_t>{4});
    EXPECT_EQ(host->alert_text(), "Battery low");
    EXPECT_EQ(host->display_text(3), "Speed: 0.0\r\nBattery: 90.0%");  // 90.012...

    std::vector<std::string> tail;
    for (char c : std::string("Battery low")) {
        tail.push_back(describe(hostkit::host_call{
            .slot = hostkit::host_slot::put_byte_a, .channel = 0, .value = static_cast<uint8_t>(c)}));
        tail.push_back("wait_short(10)");
    }
    tail.push_back("wait_short(10)");  // the cycle's own
    const std::vector<std::string> calls = describe(host->cycle_calls(4));
    // Keeps the iterators below inside the vector: the tail is 11 * 2 + 1 = 23 calls, and the two
    // lamp writes come before it.
    ASSERT_GT(calls.size(), tail.size() + 2);
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(tail.size()) - 2,
                                       calls.end() - static_cast<long>(tail.size())),
              (std::vector<std::string>{"write_pin(0, 1, 0)", "write_pin(0, 2, 1)"}));
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(tail.size()), calls.end()), tail);
}

TEST(BatteryAlert, GoesOutWhateverTheRiderDidBefore) {
    // Refused in the no-parking zone at cycle 10, too fast outside it at
    // cycle 80, and the charge below 90 percent from cycle 100.
    auto host = vq_test::ride(
        [](uint64_t n) {
            hostkit::cycle_input in;
            in.clock_ms = static_cast<uint32_t>(1000 + 30 * n);
            // Cycle 80 is 70 * 30 = 2100 ms after the refusal, past the message's 2000 ms.
            in.button = (n == 1 || n == 10 || n == 80) ? 1 : 0;
            in.throttle = vq_test::FULL_SCALE;
            in.battery = n < 100 ? vq_test::FULL_SCALE : 3685;
            in.position = n <= 10 ? hostkit::encode_position(vq_test::NO_PARKING_LAT, vq_test::NO_PARKING_LON)
                                  : hostkit::encode_position(vq_test::OUTSIDE_LAT, vq_test::OUTSIDE_LON);
            return in;
        },
        110);
    EXPECT_EQ(host->display_text(80), "Too fast to lock");
    EXPECT_EQ(host->alert_cycles(), std::vector<uint64_t>{100});
}

TEST(BatteryAlert, GoesOutOnceEvenIfTheChargeRecoversAndFallsAgain) {
    // 3000 counts are about 73 percent, so cycle 1 alerts; the falls in cycles 4 to 6 must stay
    // silent.
    auto host = ride_with_battery({3000, 4095, 4095, 3000, 0, 3000});
    EXPECT_EQ(host->alert_cycles(), std::vector<uint64_t>{1});
    EXPECT_EQ(host->alert_text(), "Battery low");
}

}  // namespace
