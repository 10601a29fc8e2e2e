// The lock button: pressed during each press's hold, with contact bounce
// around the edges and a stuck contact as faults.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/scenario/scenario.h"

namespace vqsim {

class lock_button {
public:
    explicit lock_button(const button_setup& setup);

    // The pin level at `time_s` (1 pressed); times only move forward. A
    // level that holds until a next edge is not worked out again before it.
    [[nodiscard]] uint8_t level(double time_s) { return holds_at(time_s) ? steady_level_ : level_afresh(time_s); }
    // The last level read still holds at `time_s`.
    [[nodiscard]] bool holds_at(double time_s) const { return time_s < steady_until_s_; }
    [[nodiscard]] uint8_t held_level() const { return steady_level_; }
    // A press from `time_s` for `hold_s`, besides the scenario's (interactive use).
    void press_now(double time_s, double hold_s) {
        live_until_s_ = time_s + hold_s;
        forget_steady();
    }
    // The fault windows have changed: the next reading is worked out afresh.
    void forget_steady() { steady_until_s_ = -FOREVER; }

private:
    uint8_t level_afresh(double time_s);
    [[nodiscard]] double next_change_s(double time_s) const;
    [[nodiscard]] bool nominal(double time_s) const;
    [[nodiscard]] bool bouncing(const button_fault& fault, double time_s) const;
    [[nodiscard]] bool faulty_level(double time_s, bool pressed) const;

    const button_setup& setup_;
    double live_until_s_ = -1.0;  // an interactive press lasts until then
    double linger_s_ = 0.0;  // how long after its end a press can still bounce
    size_t first_ = 0;       // presses before it are over, bounce included
    double steady_until_s_ = -FOREVER;  // steady_level_ holds before then
    uint8_t steady_level_ = 0;
};

}  // namespace vqsim
