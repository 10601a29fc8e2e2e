// The rider of a recorded trip: what they do at the end of each control
// cycle, given what they can see. They press the button to unlock, ride the
// path asking for the speed the recording shows there (more throttle where
// the zone's limit is lower, full throttle at most), ease off in time to
// stand still where the recording paused and wait as long as it did, and at
// the end of the path, standing still, press the button to lock. A rider
// the controller holds still while they ask to go (the no-drive zone) gives
// up after STALL_S and locks where they stand.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "fleet/ride/recorded_path.h"
#include "fleet/ride/trip_result.h"

namespace fleet {

// What the rider sees at the end of a cycle.
struct rider_sight {
    double time_s = 0.0;           // the cycle's start, ride time
    double commanded_speed = 0.0;  // the speed the display shows, unrounded
    double distance_m = 0.0;       // travelled since the ride began
    bool unlocked_lamp = false;
    bool locked_lamp = false;
    hostkit::zone zone = hostkit::zone::none;  // where the vehicle really is
    place where;
};

// What the rider does for the next cycle.
struct rider_move {
    std::optional<double> throttle;  // lever position, 0 to 1, when it changes
    bool press = false;              // press the lock button once
};

class trip_rider {
public:
    static constexpr double STALL_S = 20.0;
    static constexpr double ANSWER_S = 1.0;  // how long the rider watches for the lock's answer

    // `metres_per_unit`: metres per second at commanded speed 1.0.
    trip_rider(recorded_path& path, double metres_per_unit);

    rider_move on_cycle(const rider_sight& sight);
    // A refusal appeared on the display during the cycle just seen.
    void on_refusal(refusal_kind kind);

    [[nodiscard]] bool done() const { return phase_ == phase::done; }
    [[nodiscard]] std::optional<double> unlocked_at_s() const { return unlocked_s_; }
    [[nodiscard]] std::optional<double> lock_pressed_at_s() const { return pressed_s_; }
    [[nodiscard]] lock_result final_lock() const { return final_lock_; }
    [[nodiscard]] refusal_kind final_refusal() const { return final_refusal_; }
    [[nodiscard]] const place& final_place() const { return final_place_; }
    [[nodiscard]] hostkit::zone final_zone() const { return final_zone_; }
    [[nodiscard]] bool stopped() const { return stopped_s_.has_value(); }
    [[nodiscard]] double stopped_at_s() const { return stopped_s_.value_or(0.0); }
    [[nodiscard]] const place& stopped_at() const { return stopped_at_; }
    // Ride time at which the vehicle reached each mark of the path; nullopt where it never did.
    [[nodiscard]] const std::vector<std::optional<double>>& mark_times() const { return mark_times_; }

private:
    enum class phase { unlocking, riding, holding, locking, answering, done };

    // Each phase's step; nullopt when the phase has just ended and the next acts on the same sight.
    std::optional<rider_move> act(const rider_sight& sight);
    std::optional<rider_move> unlock(const rider_sight& sight);
    rider_move ride(const rider_sight& sight);
    // True once a rider held still while asking to go gives up.
    bool gives_up(const rider_sight& sight, double lever);
    std::optional<rider_move> hold(const rider_sight& sight);
    rider_move lock(const rider_sight& sight);
    rider_move watch_answer(const rider_sight& sight);
    double throttle_for(const rider_sight& sight);
    void reach_marks(double distance_m, size_t last_mark, double time_s);
    rider_move set_throttle(double lever);

    recorded_path& path_;
    double metres_per_unit_;
    phase phase_ = phase::unlocking;
    double last_time_s_ = 0.0;
    double cycle_s_ = 0.0;
    double lever_ = -1.0;
    std::optional<double> press_tried_s_;
    size_t stop_ = 0;
    size_t next_mark_ = 0;
    double hold_until_s_ = 0.0;
    std::optional<double> still_since_s_;
    std::optional<double> unlocked_s_, pressed_s_, stopped_s_;
    place stopped_at_;
    lock_result final_lock_ = lock_result::not_pressed;
    refusal_kind final_refusal_ = refusal_kind::other;
    bool refused_ = false;
    place final_place_;
    hostkit::zone final_zone_ = hostkit::zone::none;
    std::vector<std::optional<double>> mark_times_;
};

}  // namespace fleet
