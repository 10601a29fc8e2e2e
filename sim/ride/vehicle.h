// Where the vehicle is. It follows the scenario's route at the speed the
// controller commands (full output 10.0 in the configured unit), or the
// timeline of fixes, or rolls freely along a heading. It moves lazily: each
// call first carries it forward to the time given, at the speed held since.
#pragma once

#include <cstddef>
#include <limits>

#include "sim/record/ground_distance.h"
#include "sim/scenario/scenario.h"

namespace vqsim {


class vehicle {
public:
    vehicle(const position_setup& setup, double metres_per_second_per_unit);

    void advance_to(double time_s) {
        if (!idles_to(time_s)) {
            move_to(time_s);
        }
    }
    // Carries the vehicle to `time_s` when that takes nothing but the time:
    // at rest with no turn or carry due (or no time to go). False otherwise,
    // and the vehicle has not moved.
    bool idles_to(double time_s) {
        if (time_s <= time_s_) {
            return true;
        }
        if (speed_ == 0.0 && time_s < next_change_s_) {
            time_s_ = time_s;
            return true;
        }
        return false;
    }
    // The speed from `time_s` on, in the configured unit.
    void set_speed(double time_s, double speed) {
        advance_to(time_s);
        speed_ = speed;
    }
    // Free rolling only: the direction from now on (0 north, 90 east).
    void steer(double heading_deg) { heading_deg_ = heading_deg; }
    // Puts the vehicle at `point` and leaves any route or fixes behind.
    void place(const geo_point& point);

    [[nodiscard]] const geo_point& position() const { return position_; }
    [[nodiscard]] double distance_m() const { return distance_m_; }
    [[nodiscard]] double heading_deg() const { return heading_deg_; }
    // True once a route's last waypoint is reached.
    [[nodiscard]] bool arrived() const { return arrived_; }

private:
    enum class mode { route, fixes, free };
    void move_to(double time_s);
    void roll(double metres);
    void roll_for(double seconds);
    void follow_route(double metres);
    void follow_fixes(double time_s);

    const position_setup& setup_;
    double metres_per_unit_;
    mode mode_;
    geo_point position_;
    double heading_deg_;
    double time_s_ = 0.0;
    double speed_ = 0.0;
    double distance_m_ = 0.0;
    bool arrived_ = false;
    size_t segment_ = 0;       // route: from waypoint segment_ to segment_ + 1
    double along_m_ = 0.0;     // route: metres into the segment
    size_t next_fix_ = 0;      // fixes: first fix later than time_s_
    size_t next_turn_ = 0;     // free rolling: the first turn and carry still to come
    size_t next_carry_ = 0;
    // Free rolling and routes: the time of the next turn or carry; never for fixes, which move the vehicle by time.
    double next_change_s_ = -std::numeric_limits<double>::infinity();
};

}  // namespace vqsim
