/*
 * Works out whether the lock button reads pressed at a given time, from the scheduled presses,
 * live_until_s_ and the contact faults. level_afresh drops finished presses, finds how long the
 * answer will hold, then lets the faults bend the nominal level. The loops rely on presses sorted
 * by start time, and on time moving forward, since a dropped press is not looked at again.
 */
#include "sim/devices/lock_button.h"

#include <algorithm>
#include <cmath>

namespace vqsim {

lock_button::lock_button(const button_setup& setup) : setup_(setup) {
    for (const button_fault& fault : setup.faults) {
        // The longest bounce of any fault decides how long a finished press is kept, because its
        // release edge can still chatter after the hold ends.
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
                // With a period of 2 ms, 3 ms after the edge gives floor(1.5) = 1, odd, so the
                // level is inverted; 5 ms gives 2, even, so it is not.
                const auto flips = static_cast<int64_t>(std::floor((time_s - edge_s) * 1000.0 / fault.period_ms));
                return flips % 2 == 1;
            }
        }
    }
    return false;
}

uint8_t lock_button::level_afresh(double time_s) {
    while (first_ < setup_.presses.size() &&
           setup_.presses[first_].at_s + setup_.presses[first_].hold_s + linger_s_ < time_s) {
        ++first_;
    }
    steady_until_s_ = next_change_s(time_s);
    steady_level_ = faulty_level(time_s, nominal(time_s) || time_s < live_until_s_) ? 1 : 0;
    return steady_level_;
}

// What the contact gives under the faults on at `time_s`, given the level it should give.
bool lock_button::faulty_level(double time_s, bool pressed) const {
    // List order matters: the first stuck fault that is on settles the level and hides any bounce,
    // while two bounces that both invert cancel out.
    for (const button_fault& fault : setup_.faults) {
        if (!fault.window.contains(time_s)) {
            continue;
        }
        switch (fault.kind) {
            case button_fault_kind::stuck_pressed: return true;
            case button_fault_kind::stuck_released: return false;
            case button_fault_kind::bounce:
                if (bouncing(fault, time_s)) {
                    pressed = !pressed;
                }
                break;
        }
    }
    return pressed;
}

// The next press's start or end; while a fault is on, the level is worked
// out every time.
double lock_button::next_change_s(double time_s) const {
    double next_s = FOREVER;
    if (live_until_s_ > time_s) {
        next_s = live_until_s_;
    }
    for (const button_fault& fault : setup_.faults) {
        if (fault.window.contains(time_s)) {
            return time_s;
        }
        if (fault.window.from_s > time_s) {
            next_s = std::min(next_s, fault.window.from_s);
        }
    }
    for (size_t i = first_; i < setup_.presses.size(); ++i) {
        const button_press& press = setup_.presses[i];
        // The first press still to come ends the search, as those after it start no sooner.
        if (press.at_s > time_s) {
            return std::min(next_s, press.at_s);
        }
        if (press.at_s + press.hold_s > time_s) {
            next_s = std::min(next_s, press.at_s + press.hold_s);
        }
    }
    return next_s;
}

}  // namespace vqsim
