// The ride's time. It is virtual: the controller's waits move it on at once
// and nothing sleeps, so the same scenario always gives the same ride. A ride
// paced by the real clock runs the same clock, and after every wait sleeps
// until the real clock, scaled by the speed factor, has caught up with it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "sim/scenario/scenario.h"

namespace vqsim {

// Nanoseconds in a second; dividing by it rounds a time to the nearest double
// (multiplying by 1e-9 does not: 61086000000 ns would read 61.086000000000006 s).
constexpr double NS_PER_S = 1e9;
constexpr uint64_t NS_PER_MS = 1000000;

struct pacing {
    bool realtime = false;
    double speed = 1.0;  // simulated seconds per real second, with realtime
};

class ride_clock {
public:
    ride_clock(const ride_settings& settings, pacing pace);

    // Real time begins now (for pacing).
    void start();
    // With pacing: sleeps until the real clock has caught up with this one.
    // False when a quit cut the sleep short.
    bool catch_up();
    // Any thread: a paced wait in progress returns at once; later ones do not sleep.
    void request_quit();
    [[nodiscard]] bool quit_requested() const { return quit_requested_.load(std::memory_order_relaxed); }

    [[nodiscard]] uint64_t now_ns() const { return now_ns_; }
    // Through a signed count, which converts in one instruction (no ride comes near 2^63 ns).
    [[nodiscard]] double now_s() const { return static_cast<double>(static_cast<int64_t>(now_ns_)) / NS_PER_S; }
    // What the controller's millisecond clock reads: the start value plus the
    // time since the ride began, wrapping at 2^32.
    [[nodiscard]] uint32_t reading_ms() const { return static_cast<uint32_t>(start_ms_ + now_ns_ / NS_PER_MS); }

    // The waits move the clock on.
    void wait_ms(uint32_t count) { now_ns_ += count * NS_PER_MS; }
    void wait_short(uint32_t count) { now_ns_ += count * wait_short_ns_; }

private:

    uint64_t now_ns_ = 0;
    uint64_t wait_short_ns_;
    uint32_t start_ms_;
    pacing pace_;
    std::chrono::steady_clock::time_point real_start_{};
    std::mutex quit_mutex_;
    std::condition_variable quit_signal_;
    bool quit_ = false;                        // under quit_mutex_, for a sleeping wait
    std::atomic<bool> quit_requested_{false};  // read once a cycle
};

}  // namespace vqsim
