// The battery sensor: a charge that drains with time and distance (or a
// timeline of counts), and a reading that sags under load as a fault.
#pragma once

#include <cstdint>

#include "sim/devices/timeline_cursor.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class battery_sensor {
public:
    explicit battery_sensor(const battery_setup& setup)
        : setup_(setup), counts_(setup.counts), drains_with_distance_(setup.counts.empty() && setup.drain_pct_per_m != 0.0) {}

    // The analog count at `time_s`, after `distance_m` travelled, with the
    // motor at `motor` (of hostkit::FULL_SCALE); times only move forward. A
    // count that holds until a next change is not worked out again before it.
    [[nodiscard]] uint32_t count(double time_s, double distance_m, uint32_t motor) {
        return holds_at(time_s, distance_m) ? steady_count_ : count_afresh(time_s, distance_m, motor);
    }
    // The last count read still holds at `time_s` after `distance_m`.
    [[nodiscard]] bool holds_at(double time_s, double distance_m) const {
        return time_s < steady_until_s_ && (!drains_with_distance_ || distance_m == steady_distance_m_);
    }
    [[nodiscard]] uint32_t held_count() const { return steady_count_; }
    // Adds `pct` to the charge from now on (interactive use).
    void adjust(double pct) {
        adjustment_pct_ += pct;
        forget_steady();
    }
    // The sag windows have changed: the next reading is worked out afresh.
    void forget_steady() { steady_until_s_ = -FOREVER; }

private:
    uint32_t count_afresh(double time_s, double distance_m, uint32_t motor);
    [[nodiscard]] double next_change_s(double time_s) const;

    const battery_setup& setup_;
    timeline_cursor counts_;
    bool drains_with_distance_;
    double adjustment_pct_ = 0.0;
    double steady_until_s_ = -FOREVER;  // steady_count_ holds before then (and at steady_distance_m_)
    double steady_distance_m_ = 0.0;
    uint32_t steady_count_ = 0;
};

}  // namespace vqsim
