/*
 * Gives the controller a millisecond clock and waits that keep a steady pace. Both rest on the
 * monotonic clock, so changes to the system time do not disturb them. Successive waits share one
 * deadline that each call moves forward, so the time spent working between them is absorbed.
 */
#include "board/host/board_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace vqboard {

namespace {
// The longest single sleep, so that a stop is seen within it.
constexpr int64_t STOP_CHECK_NS = 20'000'000;
constexpr int64_t NS_PER_S = 1'000'000'000;
}  // namespace

int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * NS_PER_S + now.tv_nsec;
}

int64_t monotonic_ms() { return monotonic_ns() / 1'000'000; }

board_clock::board_clock(std::optional<uint32_t> start_ms, double wait_short_us)
    : start_ms_(start_ms), started_ms_(monotonic_ms()), wait_short_ns_(wait_short_us * 1000.0) {}

// Wraps like a 32-bit counter: a start of 4294967290 reads 4 after 10 ms.
uint32_t board_clock::now_ms() const {
    const int64_t now = monotonic_ms();
    const int64_t reading = start_ms_ ? *start_ms_ + (now - started_ms_) : now;
    return static_cast<uint32_t>(static_cast<uint64_t>(reading) & 0xFFFF'FFFFU);
}

void board_clock::wait_ms(uint32_t count, const std::atomic<bool>& stop) {
    wait_ns(static_cast<int64_t>(count) * 1'000'000, stop);
}

void board_clock::wait_short(uint32_t count, const std::atomic<bool>& stop) {
    wait_ns(std::llround(static_cast<double>(count) * wait_short_ns_), stop);
}

void board_clock::wait_ns(int64_t duration_ns, const std::atomic<bool>& stop) {
    const int64_t now = monotonic_ns();
    const bool far_behind = now - deadline_ns_ > CATCH_UP_NS;  // also the first wait
    // Counting from the old deadline keeps the rhythm: with 10 ms waits and 3 ms of work between
    // them, the cycle stays 10 ms. When too far behind, it starts afresh from now instead of
    // rushing through the missed waits.
    deadline_ns_ = (far_behind ? now : deadline_ns_) + duration_ns;
    while (!stop.load(std::memory_order_relaxed)) {
        const int64_t target = std::min(deadline_ns_, monotonic_ns() + STOP_CHECK_NS);
        timespec until{static_cast<time_t>(target / NS_PER_S), static_cast<long>(target % NS_PER_S)};
        // The wake-up time is absolute, so repeating after a signal does not lengthen the wait.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        // Otherwise this was only a slice of the wait, and the stop flag is checked before the
        // next.
        if (target == deadline_ns_) {
            return;
        }
    }
}

}  // namespace vqboard
