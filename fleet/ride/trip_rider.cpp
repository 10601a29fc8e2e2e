#include "fleet/ride/trip_rider.h"

#include <algorithm>

#include "hostkit/vehicle_facts.h"

namespace fleet {

namespace {

constexpr double REACHED_M = 1.0;           // close enough to a stop to count as there
constexpr double EASING_PER_CYCLE = 0.02;   // how fast the scooter slows with the lever let go, as riders learn it

}  // namespace

trip_rider::trip_rider(recorded_path& path, double metres_per_unit)
    : path_(path), metres_per_unit_(metres_per_unit), mark_times_(path.marks().size()) {}

rider_move trip_rider::set_throttle(double lever) {
    rider_move move;
    if (lever != lever_) {
        lever_ = lever;
        move.throttle = lever;
    }
    return move;
}

void trip_rider::reach_marks(double distance_m, size_t last_mark, double time_s) {
    const auto& marks = path_.marks();
    while (next_mark_ <= last_mark && next_mark_ < marks.size() && marks[next_mark_].distance_m <= distance_m + REACHED_M) {
        mark_times_[next_mark_++] = time_s;
    }
}

void trip_rider::on_refusal(refusal_kind kind) {
    if (phase_ == phase::answering) {
        refused_ = true;
        final_refusal_ = kind;
    }
}

double trip_rider::throttle_for(const rider_sight& sight) {
    const path_stop& stop = path_.stops()[stop_];
    const double remaining_m = stop.distance_m - sight.distance_m;
    // Let go early enough to roll to a stop at the stop: the speed falls by a
    // step a cycle, so the roll is about half the speed over the steps it takes.
    const double speed_m_s = sight.commanded_speed * metres_per_unit_;
    const double cycles_to_stop = sight.commanded_speed / EASING_PER_CYCLE + 1.0;
    const double rolling_m = speed_m_s * cycle_s_ * (cycles_to_stop / 2.0 + 1.0);
    if (remaining_m <= std::max(rolling_m, REACHED_M)) {
        return 0.0;
    }
    const double asked = path_.speed_at(sight.distance_m) / metres_per_unit_;
    const double limit = hostkit::speed_limit(sight.zone);
    return limit > 0.0 ? std::min(1.0, asked / limit) : 1.0;
}

rider_move trip_rider::on_cycle(const rider_sight& sight) {
    if (sight.time_s > last_time_s_) {
        cycle_s_ = sight.time_s - last_time_s_;
        last_time_s_ = sight.time_s;
    }
    // A phase that ends on this sight hands it on: the next phase acts on it in the same cycle.
    while (true) {
        if (const std::optional<rider_move> move = act(sight)) {
            return *move;
        }
    }
}

std::optional<rider_move> trip_rider::act(const rider_sight& sight) {
    switch (phase_) {
        case phase::unlocking: return unlock(sight);
        case phase::riding: return ride(sight);
        case phase::holding: return hold(sight);
        case phase::locking: return lock(sight);
        case phase::answering: return watch_answer(sight);
        case phase::done: break;
    }
    return rider_move{};
}

std::optional<rider_move> trip_rider::unlock(const rider_sight& sight) {
    if (sight.unlocked_lamp) {
        unlocked_s_ = sight.time_s;
        reach_marks(sight.distance_m, 0, sight.time_s);
        phase_ = phase::riding;
        return std::nullopt;
    }
    // Press, and press again if nothing happened within the answer time.
    if (!press_tried_s_ || sight.time_s - *press_tried_s_ > ANSWER_S) {
        press_tried_s_ = sight.time_s;
        return rider_move{.throttle = std::nullopt, .press = true};
    }
    return rider_move{};
}

rider_move trip_rider::ride(const rider_sight& sight) {
    // A stop's own mark is reached when the vehicle stands still there, so
    // the rolling to a halt counts to the stretch before it, not to the wait.
    const path_stop& stop = path_.stops()[stop_];
    if (stop.mark > 0) {
        reach_marks(sight.distance_m, stop.mark - 1, sight.time_s);
    }
    const double lever = throttle_for(sight);
    const bool at_stop = stop.distance_m - sight.distance_m <= REACHED_M;
    if (sight.commanded_speed == 0.0 && at_stop) {
        reach_marks(stop.distance_m, stop.mark, sight.time_s);
        if (stop.hold_s > 0.0) {
            hold_until_s_ = sight.time_s + stop.hold_s;
            phase_ = phase::holding;
        } else {
            phase_ = phase::locking;
        }
        return set_throttle(0.0);
    }
    if (gives_up(sight, lever)) {
        phase_ = phase::locking;
        return set_throttle(0.0);
    }
    return set_throttle(lever);
}

bool trip_rider::gives_up(const rider_sight& sight, double lever) {
    // Held still while asking to go: the controller will not let them ride here.
    const bool held_still = sight.commanded_speed == 0.0 && lever > 0.0 && lever_ > 0.0;
    if (!held_still) {
        still_since_s_.reset();
        return false;
    }
    if (!still_since_s_) {
        still_since_s_ = sight.time_s;
        return false;
    }
    if (sight.time_s - *still_since_s_ >= STALL_S) {
        stopped_s_ = *still_since_s_;
        stopped_at_ = sight.where;
        return true;
    }
    return false;
}

std::optional<rider_move> trip_rider::hold(const rider_sight& sight) {
    if (sight.time_s >= hold_until_s_) {
        const path_stop& stop = path_.stops()[stop_];
        for (size_t mark = stop.mark + 1; mark <= stop.resume_mark; ++mark) {
            mark_times_[mark] = sight.time_s;
        }
        next_mark_ = std::max(next_mark_, stop.resume_mark + 1);
        ++stop_;
        phase_ = phase::riding;
        return std::nullopt;
    }
    return set_throttle(0.0);
}

rider_move trip_rider::lock(const rider_sight& sight) {
    if (sight.commanded_speed > 0.0) {
        return set_throttle(0.0);
    }
    pressed_s_ = sight.time_s;
    final_place_ = sight.where;
    final_zone_ = sight.zone;
    phase_ = phase::answering;
    return {.throttle = std::nullopt, .press = true};
}

rider_move trip_rider::watch_answer(const rider_sight& sight) {
    if (sight.locked_lamp) {
        final_lock_ = lock_result::locked;
        phase_ = phase::done;
    } else if (refused_) {
        final_lock_ = lock_result::refused;
        phase_ = phase::done;
    } else if (sight.time_s - *pressed_s_ > ANSWER_S) {
        final_lock_ = lock_result::no_answer;
        phase_ = phase::done;
    }
    return {};
}

}  // namespace fleet
