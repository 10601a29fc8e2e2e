// The meeting point of a ride and an interactive front end on another
// thread: the front end posts what the rider does, the ride posts what the
// rider sees once a cycle. Only interactive rides pay for the lock, and a
// front end that acts from the ride's own thread without reading the view
// (a scripted rider) spares the ride the view altogether.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/scenario/scenario.h"

namespace vqsim {

// How long a tap of the button holds it down.
constexpr double TAP_HOLD_S = 0.15;

struct rider_actions {
    std::optional<double> throttle;       // fraction to hold the lever at
    bool press = false;                   // press the lock button once
    std::optional<bool> hold;             // hold the button down (true) until let go (false)
    std::optional<double> heading_deg;    // steer (free rolling)
    double battery_change_pct = 0.0;      // add to the charge
    std::optional<geo_point> place;       // carry the vehicle there
};

struct rider_view {
    double time_s = 0.0;
    uint64_t cycle = 0;
    std::string line1, line2;
    bool unlocked_lamp = false;
    bool locked_lamp = false;
    double commanded_speed = 0.0;
    double speed_limit = hostkit::FULL_SPEED;
    double throttle = 0.0;
    double battery_pct = 0.0;
    hostkit::zone zone = hostkit::zone::none;
    geo_point position;
    double heading_deg = 0.0;
    double distance_m = 0.0;
    bool alert_sent = false;
};

class live_link {
public:
    enum class views { published, not_read };
    explicit live_link(views shown = views::published) : views_published_(shown == views::published) {}

    // From the front end.
    template <class Change>
    void act(Change change) {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(actions_);
        pending_.store(true, std::memory_order_release);
    }
    [[nodiscard]] rider_view view() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return view_;
    }

    // From the ride.
    [[nodiscard]] bool views_published() const { return views_published_; }
    [[nodiscard]] bool has_actions() const { return pending_.load(std::memory_order_acquire); }
    rider_actions take_actions() {
        const std::lock_guard<std::mutex> lock(mutex_);
        pending_.store(false, std::memory_order_relaxed);
        rider_actions actions = actions_;
        actions_ = {};
        return actions;
    }
    template <class Fill>
    void publish(Fill fill) {
        const std::lock_guard<std::mutex> lock(mutex_);
        fill(view_);
    }
    // From the ride: the actions as taken, at the ride's time, when the front end records the session.
    void taken(double time_s, const rider_actions& actions) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (recording_) {
            taken_.emplace_back(time_s, actions);
        }
    }

    // From the front end, before the ride: keep every action taken, for a recording.
    void record() {
        const std::lock_guard<std::mutex> lock(mutex_);
        recording_ = true;
    }
    [[nodiscard]] std::vector<std::pair<double, rider_actions>> recorded() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return taken_;
    }

private:
    const bool views_published_;
    mutable std::mutex mutex_;
    std::atomic<bool> pending_{false};
    rider_actions actions_;
    rider_view view_;
    bool recording_ = false;
    std::vector<std::pair<double, rider_actions>> taken_;
};

}  // namespace vqsim
