#include "fleet/ride/recorded_path.h"

#include <algorithm>
#include <cmath>

#include "hostkit/vehicle_facts.h"
#include "sim/ride/vehicle.h"

namespace fleet {

namespace {
constexpr double MS_PER_S = 1000.0;
constexpr double ZONE_STEP_M = 5.0;  // the recording's zones are sampled this finely along each stretch
}  // namespace

recorded_path::recorded_path(const trip& recorded) {
    const trip_point& first = recorded.points.front();
    double distance_m = 0.0;
    for (size_t i = 0; i < recorded.points.size(); ++i) {
        const trip_point& point = recorded.points[i];
        if (i > 0) {
            const trip_point& before = recorded.points[i - 1];
            distance_m += vqsim::ground_distance_m({before.latitude, before.longitude},
                                                   {point.latitude, point.longitude});
        }
        marks_.push_back({distance_m, static_cast<double>(point.time_ms - first.time_ms) / MS_PER_S,
                          {point.latitude, point.longitude}});
    }
    // Speeds of the stretches; one with no time of its own (two points at one
    // time stamp) takes the speed of the stretch before it. Consecutive waits
    // at one place are one stop.
    double last_speed = 0.0;
    size_t last_wait = marks_.size();
    for (size_t i = 0; i + 1 < marks_.size(); ++i) {
        const double metres = marks_[i + 1].distance_m - marks_[i].distance_m;
        const double seconds = marks_[i + 1].time_s - marks_[i].time_s;
        double speed = seconds > 0.0 ? metres / seconds : last_speed;
        if (metres < SAME_PLACE_M) {
            speed = 0.0;
            if (seconds > 0.0) {
                note_wait(i, seconds, last_wait);
            }
        } else {
            last_speed = speed;
        }
        speeds_m_s_.push_back(speed);
        add_zone_shares(i, metres, seconds);
    }
    stops_.push_back({marks_.size() - 1, marks_.size() - 1, marks_.back().distance_m, 0.0});
}

void recorded_path::note_wait(size_t stretch, double seconds, size_t& last_wait) {
    if (!stops_.empty() && last_wait + 1 == stretch) {
        stops_.back().hold_s += seconds;
        stops_.back().resume_mark = stretch + 1;
    } else {
        stops_.push_back({stretch, stretch + 1, marks_[stretch].distance_m, seconds});
    }
    last_wait = stretch;
}

// In steps of at most ZONE_STEP_M.
void recorded_path::add_zone_shares(size_t stretch, double metres, double seconds) {
    const auto steps = std::max<size_t>(1, static_cast<size_t>(std::ceil(metres / ZONE_STEP_M)));
    for (size_t step = 0; step < steps; ++step) {
        const double share = (static_cast<double>(step) + 0.5) / static_cast<double>(steps);
        const place& from = marks_[stretch].where;
        const place& to = marks_[stretch + 1].where;
        const size_t zone = hostkit::zone_index(hostkit::zone_at(from.latitude + (to.latitude - from.latitude) * share,
                                                                 from.longitude + (to.longitude - from.longitude) * share));
        zone_time_s_[zone] += seconds / static_cast<double>(steps);
        zone_distance_m_[zone] += metres / static_cast<double>(steps);
    }
}

std::vector<place> recorded_path::route() const {
    std::vector<place> points;
    for (const path_mark& mark : marks_) {
        if (points.empty() || mark.where.latitude != points.back().latitude ||
            mark.where.longitude != points.back().longitude) {
            points.push_back(mark.where);
        }
    }
    return points;
}

double recorded_path::speed_at(double distance_m) {
    while (cursor_ + 1 < speeds_m_s_.size() && marks_[cursor_ + 1].distance_m <= distance_m) {
        ++cursor_;
    }
    // Standing on a wait's own stretch, the rider asks for the speed of the next one; the stop handles the wait.
    for (size_t i = cursor_; i < speeds_m_s_.size(); ++i) {
        if (speeds_m_s_[i] > 0.0) {
            return speeds_m_s_[i];
        }
    }
    return 0.0;
}

}  // namespace fleet
