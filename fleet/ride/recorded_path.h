// A recorded trip as the rider follows it: the path's length, the speed
// the recording shows at each distance along it, and where the recording
// stood still (a pause, or the end) and for how long.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "fleet/ride/trip_result.h"
#include "fleet/trips/trip.h"

namespace fleet {

// Points closer than this together are one place: the rider waited there.
constexpr double SAME_PLACE_M = 2.0;

struct path_mark {
    double distance_m = 0.0;  // along the path, from its start
    double time_s = 0.0;      // recorded, since the trip's first point
    place where;
};

struct path_stop {
    size_t mark = 0;         // the mark the rider stops at
    size_t resume_mark = 0;  // the mark, at the same place, where the recording moves on
    double distance_m = 0.0;
    double hold_s = 0.0;     // 0 at the end of the path
};

class recorded_path {
public:
    explicit recorded_path(const trip& recorded);

    [[nodiscard]] double length_m() const { return marks_.back().distance_m; }
    [[nodiscard]] double duration_s() const { return marks_.back().time_s; }
    [[nodiscard]] const std::vector<path_mark>& marks() const { return marks_; }
    // The pauses in order, then the end of the path.
    [[nodiscard]] const std::vector<path_stop>& stops() const { return stops_; }
    // The route for the vehicle to follow: the marks' places, with places repeated by a pause dropped.
    [[nodiscard]] std::vector<place> route() const;

    // The recorded speed (m/s) on the stretch at `distance_m`; distances only grow between calls.
    double speed_at(double distance_m);

    // Time and distance the recording spent in each zone, by hostkit::zone_index.
    [[nodiscard]] const std::array<double, hostkit::ZONE_COUNT>& zone_time_s() const { return zone_time_s_; }
    [[nodiscard]] const std::array<double, hostkit::ZONE_COUNT>& zone_distance_m() const { return zone_distance_m_; }

private:
    // A wait over stretch `stretch`, joined to the stop before when that ended at its start.
    void note_wait(size_t stretch, double seconds, size_t& last_wait);
    // The zones stretch `stretch` passes through, its time and distance shared among them.
    void add_zone_shares(size_t stretch, double metres, double seconds);

    std::vector<path_mark> marks_;
    std::vector<double> speeds_m_s_;  // of the stretch from mark i to i + 1
    std::vector<path_stop> stops_;
    size_t cursor_ = 0;
    std::array<double, hostkit::ZONE_COUNT> zone_time_s_{}, zone_distance_m_{};
};

}  // namespace fleet
