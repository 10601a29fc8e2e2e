/*
 * Holds the ride to real time by sleeping until a target counted from start(), which must run
 * before catch_up(); a quit request cuts the sleep short.
 */
#include "sim/ride/ride_clock.h"

#include <cmath>

namespace vqsim {

ride_clock::ride_clock(const ride_settings& settings, pacing pace)
    : wait_short_ns_(static_cast<uint64_t>(std::llround(settings.wait_short_us * 1000.0))),
      start_ms_(settings.clock_start_ms),
      pace_(pace) {}

void ride_clock::start() { real_start_ = std::chrono::steady_clock::now(); }

void ride_clock::request_quit() {
    quit_requested_.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(quit_mutex_);
    // Set under the mutex, so a sleeper cannot miss the signal between testing the flag and
    // waiting.
    quit_ = true;
    quit_signal_.notify_all();
}

bool ride_clock::catch_up() {
    using std::chrono::duration;
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    // At speed 2, ride time 10 s is due 5 s after the start.
    const auto target = real_start_ + duration_cast<steady_clock::duration>(
                                          duration<double, std::nano>(static_cast<double>(now_ns_) / pace_.speed));
    // Small debts add up until a sleep is worth taking.
    if (target - steady_clock::now() < milliseconds(1)) {
        return true;
    }
    std::unique_lock<std::mutex> lock(quit_mutex_);
    // False means a quit, even one requested before the wait began.
    return !quit_signal_.wait_until(lock, target, [this] { return quit_; });
}

}  // namespace vqsim
