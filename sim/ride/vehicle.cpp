/*
 * Moves a vehicle along a route, a timeline of fixes or a heading, and adds up the metres it
 * covers. move_to carries it forward: fixes set the place by time alone, while the other modes
 * roll at the held speed and stop at each turn or carry on the way. The indexes and along_m_ keep
 * the progress between calls, so time has to run forward. place() switches to free rolling for
 * good.
 */
#include "sim/ride/vehicle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vqsim {

namespace {
constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180.0;

geo_point lerp(const geo_point& from, const geo_point& to, double share) {
    return {from.latitude + (to.latitude - from.latitude) * share,
            from.longitude + (to.longitude - from.longitude) * share};
}
}  // namespace

// A route wins over fixes, and fixes over the free start. `setup` is kept by reference and must
// outlive the vehicle.
vehicle::vehicle(const position_setup& setup, double metres_per_second_per_unit)
    : setup_(setup),
      metres_per_unit_(metres_per_second_per_unit),
      mode_(!setup.route.empty() ? mode::route : !setup.fixes.empty() ? mode::fixes : mode::free),
      position_(!setup.route.empty() ? setup.route.front()
                : !setup.fixes.empty() ? setup.fixes.front().point
                                       : setup.start),
      heading_deg_(setup.heading_deg) {
    // A route of one point has no segment to travel, so it is finished at once.
    arrived_ = mode_ == mode::route && setup.route.size() < 2;
}

void vehicle::move_to(double time_s) {
    if (mode_ == mode::fixes) {
        time_s_ = time_s;
        follow_fixes(time_s);
        return;
    }
    // Turns and carries at their own times: roll up to each, then take it.
    const std::vector<timeline_point>& turns = setup_.turns;
    const std::vector<timed_fix>& carries = setup_.carries;
    // At 2 m/s from 10 s to 15 s with a turn at 12 s, this rolls 4 m on the old heading, turns,
    // and leaves 6 m for the roll after the loop.
    for (;;) {
        double turn_s = FOREVER;
        if (next_turn_ < turns.size()) {
            turn_s = turns[next_turn_].time_s;
        }
        double carry_s = FOREVER;
        if (next_carry_ < carries.size()) {
            carry_s = carries[next_carry_].time_s;
        }
        const double next_s = std::min(turn_s, carry_s);
        if (next_s > time_s) {
            next_change_s_ = next_s;
            break;
        }
        roll_for(next_s - time_s_);
        time_s_ = next_s;
        // At equal times the turn goes first; the carry follows in the next round, after a roll of
        // no seconds.
        if (turn_s <= carry_s) {
            heading_deg_ = turns[next_turn_++].value;
        } else {
            place(carries[next_carry_++].point);
        }
    }
    roll_for(time_s - time_s_);
    time_s_ = time_s;
}

void vehicle::roll_for(double seconds) {
    if (speed_ > 0.0 && seconds > 0.0) {
        roll(speed_ * metres_per_unit_ * seconds);
    }
}

void vehicle::place(const geo_point& point) {
    mode_ = mode::free;
    position_ = point;
    arrived_ = false;
}

void vehicle::roll(double metres) {
    if (mode_ == mode::route) {
        follow_route(metres);
        return;
    }
    const double heading = heading_deg_ * RADIANS_PER_DEGREE;
    position_.latitude += metres * std::cos(heading) / METRES_PER_DEGREE;
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it is half as
    // long, so the same metres east make twice the change.
    position_.longitude +=
        metres * std::sin(heading) / (METRES_PER_DEGREE * std::cos(position_.latitude * RADIANS_PER_DEGREE));
    distance_m_ += metres;
}

void vehicle::follow_route(double metres) {
    const std::vector<geo_point>& route = setup_.route;
    // Metres left at a waypoint go into the next segment: 8 m into one of 10 m, a roll of 5 m uses
    // 2 and puts 3 into the next. A segment of no length is passed with a step of 0, and metres
    // beyond the last waypoint are not counted.
    while (metres > 0.0 && segment_ + 1 < route.size()) {
        const double length = ground_distance_m(route[segment_], route[segment_ + 1]);
        const double step = std::min(metres, length - along_m_);
        along_m_ += step;
        distance_m_ += step;
        metres -= step;
        if (along_m_ >= length) {
            ++segment_;
            along_m_ = 0.0;
        }
    }
    if (segment_ + 1 >= route.size()) {
        arrived_ = true;
        position_ = route.back();
        return;
    }
    const double length = ground_distance_m(route[segment_], route[segment_ + 1]);
    // The length is 0 when the roll ended exactly where a repeated waypoint follows.
    position_ = lerp(route[segment_], route[segment_ + 1], length > 0.0 ? along_m_ / length : 0.0);
}

// Between two fixes at different times the vehicle travels; two fixes at
// one time are a step, a jump that covers no ground.
void vehicle::follow_fixes(double time_s) {
    const std::vector<timed_fix>& fixes = setup_.fixes;
    for (; next_fix_ < fixes.size() && fixes[next_fix_].time_s <= time_s; ++next_fix_) {
        const bool step = next_fix_ > 0 && fixes[next_fix_].time_s == fixes[next_fix_ - 1].time_s;
        if (!step) {
            // Measured from position_, not the previous fix, because earlier calls may have
            // counted part of this leg.
            distance_m_ += ground_distance_m(position_, fixes[next_fix_].point);
        }
        position_ = fixes[next_fix_].point;
    }
    if (next_fix_ == 0 || next_fix_ == fixes.size()) {
        return;  // held before the first fix and after the last
    }
    const timed_fix& from = fixes[next_fix_ - 1];
    const timed_fix& to = fixes[next_fix_];
    // The loop stopped at a fix later than time_s, so the divisor is above 0. Between fixes at 10
    // s and 20 s, 12.5 s gives a share of 0.25.
    const geo_point next = lerp(from.point, to.point, (time_s - from.time_s) / (to.time_s - from.time_s));
    distance_m_ += ground_distance_m(position_, next);
    position_ = next;
}

}  // namespace vqsim
