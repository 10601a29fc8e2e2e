// The controller's clock and waits on the board. now_ms counts
// CLOCK_MONOTONIC milliseconds modulo 2^32, or from a set start (to ride
// across the wrap without waiting 49 days). Waits sleep to absolute
// deadlines, each the previous deadline plus the wait, so the cycle keeps
// its pace however long the code between waits takes; a deadline missed by
// more than CATCH_UP_NS is given up and the next one counts from now.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

namespace vqboard {

int64_t monotonic_ns();
int64_t monotonic_ms();

class board_clock {
public:
    static constexpr int64_t CATCH_UP_NS = 10'000'000;  // a third of a cycle

    board_clock(std::optional<uint32_t> start_ms, double wait_short_us);

    [[nodiscard]] uint32_t now_ms() const;
    // Both return early once `stop` is set.
    void wait_ms(uint32_t count, const std::atomic<bool>& stop);
    void wait_short(uint32_t count, const std::atomic<bool>& stop);

private:
    void wait_ns(int64_t duration_ns, const std::atomic<bool>& stop);

    std::optional<uint32_t> start_ms_;
    int64_t started_ms_;
    double wait_short_ns_;
    int64_t deadline_ns_ = 0;
};

}  // namespace vqboard
