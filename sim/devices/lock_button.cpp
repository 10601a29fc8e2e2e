#include "sim/devices/lock_button.h"

#include <algorithm>
#include <cmath>

namespace vqsim {

lock_button::lock_button(const button_setup& setup) : setup_(setup) {
    for (const button_fault& fault : setup.faults) {
        linger_s_ = std::max(linger_s_, fault.bounce_ms / 1000.0);
    }
}

bool lock_button::nominal(double time_s) const {
    for (size_t i = first_; i < setup_.presses.size() && setup_.presses[i].at_s <= time_s; ++i) {
        const button_press& press = setup_.presses[i];
        if (time_s < press.at_s + press.hold_s) {
            return true;
        }
    }
    return false;
}

// While the contact chatters after an edge it flips every period, around
// the level it settles at.
bool lock_button::bouncing(const button_fault& fault, double time_s) const {
    const double bounce_s = fault.bounce_ms / 1000.0;
    for (size_t i = first_; i < setup_.presses.size() && setup_.presses[i].at_s <= time_s; ++i) {
        const button_press& press = setup_.presses[i];
        for (const double edge_s : {press.at_s, press.at_s + press.hold_s}) {
            if (time_s >= edge_s && time_s < edge_s + bounce_s) {
                const auto flips = static_cast<int64_t>(std::floor((time_s - edge_s) * 1000.0 / fault.period_ms));
                return flips % 2 == 1;
            }
        }
    }
    return false;
}

uint8_t lock_button::level(double time_s) {
    while (first_ < setup_.presses.size() &&
           setup_.presses[first_].at_s + setup_.presses[first_].hold_s + linger_s_ < time_s) {
        ++first_;
    }
    bool pressed = nominal(time_s) || time_s < live_until_s_;
    for (const button_fault& fault : setup_.faults) {
        if (!fault.window.contains(time_s)) {
            continue;
        }
        switch (fault.kind) {
            case button_fault_kind::stuck_pressed: return 1;
            case button_fault_kind::stuck_released: return 0;
            case button_fault_kind::bounce:
                if (bouncing(fault, time_s)) {
                    pressed = !pressed;
                }
                break;
        }
    }
    return pressed ? 1 : 0;
}

}  // namespace vqsim
