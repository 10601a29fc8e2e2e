#include "sim/devices/throttle.h"

#include <algorithm>

#include "sim/devices/analog_count.h"

namespace vqsim {

uint32_t throttle_input::count_afresh(double time_s) {
    const double nominal = held_count_ >= 0.0 ? held_count_ : counts_.at(time_s);
    steady_until_s_ = next_change_s(time_s);
    for (const throttle_fault& fault : setup_.faults) {
        if (fault.window.contains(time_s)) {
            steady_count_ = fault.count;
            return steady_count_;
        }
    }
    steady_count_ = analog_count(nominal);
    return steady_count_;
}

// While a fault is on, the reading is worked out every time: the next
// window's start or end is not looked for.
double throttle_input::next_change_s(double time_s) const {
    double next_s = held_count_ >= 0.0 ? FOREVER : counts_.holds_until_s(time_s);
    for (const throttle_fault& fault : setup_.faults) {
        if (fault.window.contains(time_s)) {
            return time_s;
        }
        if (fault.window.from_s > time_s) {
            next_s = std::min(next_s, fault.window.from_s);
        }
    }
    return next_s;
}

}  // namespace vqsim
