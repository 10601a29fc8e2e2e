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

    // The pin level at `time_s` (1 pressed); times only move forward.
    [[nodiscard]] uint8_t level(double time_s);
    // A press from `time_s` for `hold_s`, besides the scenario's (interactive use).
    void press_now(double time_s, double hold_s) { live_until_s_ = time_s + hold_s; }

private:
    [[nodiscard]] bool nominal(double time_s) const;
    [[nodiscard]] bool bouncing(const button_fault& fault, double time_s) const;

    const button_setup& setup_;
    double live_until_s_ = -1.0;  // an interactive press lasts until then
    double linger_s_ = 0.0;  // how long after its end a press can still bounce
    size_t first_ = 0;       // presses before it are over, bounce included
};

}  // namespace vqsim
