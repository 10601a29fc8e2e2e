#include "sim/devices/battery.h"

#include <algorithm>

#include "sim/devices/analog_count.h"

namespace vqsim {

uint32_t battery_sensor::count_afresh(double time_s, double distance_m, uint32_t motor) {
    constexpr double count_per_pct = hostkit::FULL_SCALE / 100.0;
    double reading = 0.0;
    if (!setup_.counts.empty()) {
        reading = counts_.at(time_s) + adjustment_pct_ * count_per_pct;
    } else {
        const double pct = setup_.start_pct + adjustment_pct_ - setup_.drain_pct_per_s * time_s -
                           setup_.drain_pct_per_m * distance_m;
        reading = pct * count_per_pct;
    }
    for (const battery_sag& sag : setup_.sags) {
        if (sag.window.contains(time_s)) {
            reading -= sag.pct_at_full_load * count_per_pct * hostkit::scale_fraction(motor);
        }
    }
    steady_until_s_ = next_change_s(time_s);
    steady_distance_m_ = distance_m;
    steady_count_ = analog_count(reading);
    return steady_count_;
}

// A charge that drains with time, or a sag on (it follows the motor), is
// worked out every time; one that drains with distance holds while the
// vehicle stands.
double battery_sensor::next_change_s(double time_s) const {
    double next_s = FOREVER;
    if (!setup_.counts.empty()) {
        next_s = counts_.holds_until_s(time_s);
    } else if (setup_.drain_pct_per_s != 0.0) {
        return time_s;
    }
    for (const battery_sag& sag : setup_.sags) {
        if (sag.window.contains(time_s)) {
            return time_s;
        }
        if (sag.window.from_s > time_s) {
            next_s = std::min(next_s, sag.window.from_s);
        }
    }
    return next_s;
}

}  // namespace vqsim
