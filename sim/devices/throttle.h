// The throttle: a count on its analog input following a timeline, with
// an over-range reading and an open circuit as faults.
#pragma once

#include <cstdint>

#include "sim/devices/timeline_cursor.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class throttle_input {
public:
    explicit throttle_input(const throttle_setup& setup) : setup_(setup), counts_(setup.counts) {}

    // The analog count at `time_s`; times only move forward.
    [[nodiscard]] uint32_t count(double time_s);
    // Holds the lever at `fraction` from now on, overriding the timeline (interactive use).
    void hold(double fraction) { held_count_ = fraction * hostkit::FULL_SCALE; }

private:
    const throttle_setup& setup_;
    timeline_cursor counts_;
    double held_count_ = -1.0;  // below 0: follow the timeline
};

}  // namespace vqsim
