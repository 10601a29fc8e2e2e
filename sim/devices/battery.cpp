#include "sim/devices/battery.h"

#include "sim/devices/analog_count.h"

namespace vqsim {

uint32_t battery_sensor::count(double time_s, double distance_m, uint32_t motor) {
    constexpr double count_per_pct = hostkit::FULL_SCALE / 100.0;
    double count = 0.0;
    if (!setup_.counts.empty()) {
        count = counts_.at(time_s) + adjustment_pct_ * count_per_pct;
    } else {
        const double pct = setup_.start_pct + adjustment_pct_ - setup_.drain_pct_per_s * time_s -
                           setup_.drain_pct_per_m * distance_m;
        count = pct * count_per_pct;
    }
    for (const battery_sag& sag : setup_.sags) {
        if (sag.window.contains(time_s)) {
            count -= sag.pct_at_full_load * count_per_pct * hostkit::scale_fraction(motor);
        }
    }
    return analog_count(count);
}

}  // namespace vqsim
