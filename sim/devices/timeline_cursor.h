// Reads a timeline at times that only move forward, in constant time per
// reading: the cursor remembers the segment it last stood in.
#pragma once

#include <cstddef>

#include "sim/scenario/scenario.h"

namespace vqsim {

class timeline_cursor {
public:
    explicit timeline_cursor(const timeline& points) : points_(&points) {}

    // The value at `time_s`: linear between points, held outside them.
    // `fallback` when the timeline is empty.
    [[nodiscard]] double at(double time_s, double fallback = 0.0) {
        const timeline& points = *points_;
        if (points.empty()) {
            return fallback;
        }
        while (next_ < points.size() && points[next_].time_s <= time_s) {
            ++next_;
        }
        if (next_ == 0) {
            return points.front().value;
        }
        if (next_ == points.size()) {
            return points.back().value;
        }
        const timeline_point& from = points[next_ - 1];
        const timeline_point& to = points[next_];
        const double share = (time_s - from.time_s) / (to.time_s - from.time_s);
        return from.value + (to.value - from.value) * share;
    }

    // After a reading: until when the value read stays the same (it may
    // stay so longer), or the time of that reading if it is on a slope.
    [[nodiscard]] double holds_until_s(double time_s) const {
        const timeline& points = *points_;
        if (points.empty() || next_ == points.size()) {
            return FOREVER;
        }
        if (next_ == 0 || points[next_ - 1].value == points[next_].value) {
            return points[next_].time_s;
        }
        return time_s;
    }

private:
    const timeline* points_;
    size_t next_ = 0;  // first point later than the last reading
};

}  // namespace vqsim
