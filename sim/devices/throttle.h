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

    // The analog count at `time_s`; times only move forward. A count that
    // holds until a next change is not worked out again before it.
    [[nodiscard]] uint32_t count(double time_s) { return holds_at(time_s) ? steady_count_ : count_afresh(time_s); }
    // The last count read still holds at `time_s`.
    [[nodiscard]] bool holds_at(double time_s) const { return time_s < steady_until_s_; }
    [[nodiscard]] uint32_t held_count() const { return steady_count_; }
    // Holds the lever at `fraction` from now on, overriding the timeline (interactive use).
    void hold(double fraction) {
        held_count_ = fraction * hostkit::FULL_SCALE;
        forget_steady();
    }
    // The fault windows have changed: the next reading is worked out afresh.
    void forget_steady() { steady_until_s_ = -FOREVER; }

private:
    uint32_t count_afresh(double time_s);
    [[nodiscard]] double next_change_s(double time_s) const;

    const throttle_setup& setup_;
    timeline_cursor counts_;
    double held_count_ = -1.0;  // below 0: follow the timeline
    double steady_until_s_ = -FOREVER;  // steady_count_ holds before then
    uint32_t steady_count_ = 0;
};

}  // namespace vqsim
