// The battery sensor: a charge that drains with time and distance (or a
// timeline of counts), and a reading that sags under load as a fault.
#pragma once

#include <cstdint>

#include "sim/devices/timeline_cursor.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class battery_sensor {
public:
    explicit battery_sensor(const battery_setup& setup) : setup_(setup), counts_(setup.counts) {}

    // The analog count at `time_s`, after `distance_m` travelled, with the
    // motor at `motor` (of hostkit::FULL_SCALE); times only move forward.
    [[nodiscard]] uint32_t count(double time_s, double distance_m, uint32_t motor);
    // Adds `pct` to the charge from now on (interactive use).
    void adjust(double pct) { adjustment_pct_ += pct; }

private:
    const battery_setup& setup_;
    timeline_cursor counts_;
    double adjustment_pct_ = 0.0;
};

}  // namespace vqsim
