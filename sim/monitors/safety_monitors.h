// The safety monitors: what a fleet operator must know of any ride, found
// from its cycle samples alone, whatever the scenario expects. They judge
// on the vehicle's true position, not on the fix the controller was given:
//
//   no-drive-intrusion          ground covered inside the no-drive zone, and where it stopped
//   over-speed-limit            the commanded speed above the limit of the zone the vehicle is in
//   lock-in-no-parking          a lock accepted inside the no-parking zone (a wrong fix allows it)
//   refused-outside-no-parking  the no-parking refusal given outside that zone
//   fix-off-position            the fix farther than the tolerance from the true position
//   zone-mismatch               the zone of the fix is not the zone the vehicle is in
//
// A rule broken over several cycles makes one finding, from the cycle it
// began to the one that kept it again; a rule kept again for less than a
// second does not end it, so a noisy fix that flickers across a zone's edge
// makes one finding an episode, not one a flicker. The work per cycle is a few
// comparisons while every rule holds, and nothing is allocated while fewer
// findings than were reserved are made.
#pragma once

#include <span>
#include <vector>

#include "sim/monitors/monitor_finding.h"
#include "sim/record/cycle_sample.h"

namespace vqsim {

struct monitor_settings {
    double fix_tolerance_m = 25.0;  // fix-off-position: how far the fix may stray
    double settle_s = 1.0;          // how long a rule must hold again to end a finding
    size_t findings_reserved = 64;  // findings made before any allocation
};

class safety_monitors {
public:
    explicit safety_monitors(const monitor_settings& settings = {});

    // Every cycle of the ride, in order.
    void on_cycle(const cycle_sample& sample) {
        // A quiet cycle after one with nothing to watch has nothing either,
        // and leaves the values kept as they are.
        if (sample.quiet && idle_) {
            return;
        }
        idle_ = nothing_to_watch(sample);
        if (idle_) {
            was_locked_ = sample.locked_lamp;
            previous_distance_m_ = sample.distance_m;
            last_latitude_ = sample.latitude;
            last_longitude_ = sample.longitude;
            return;
        }
        watch(sample);
    }
    // Closes the findings still open when the ride ends at `end_s`.
    void finish(double end_s);

    // Completed findings, in the order they ended; valid until the next
    // on_cycle or finish. They only grow, so a caller can tell the new ones
    // by the count it saw last.
    [[nodiscard]] std::span<const monitor_finding> findings() const { return {pool_.data(), count_}; }

private:
    // A rule broken over a stretch of cycles.
    struct stretch {
        bool open = false;
        double kept_since_s = -1.0;  // settling: the first cycle that kept the rule again; -1 while broken
        monitor_finding finding;
    };
    void open(stretch& item, monitor_rule rule, const cycle_sample& sample, hostkit::zone believed_zone);
    void close(stretch& item, double time_s, double latitude, double longitude);
    // `broken` this cycle; ends the stretch once kept for settle_s, where it
    // was kept first, at `end`.
    void settle(stretch& item, bool broken, const cycle_sample& sample, hostkit::geo_point end);
    void moment(monitor_rule rule, const cycle_sample& sample, hostkit::zone believed_zone);
    // A cycle no rule can act on: a true fix outside the no-drive zone, within
    // the limit, no stretch open, no lock and no refusal. Most cycles are such.
    [[nodiscard]] bool nothing_to_watch(const cycle_sample& sample) const {
        return !intrusion_.open && !speeding_.open && over_since_s_ < 0.0 && !fix_off_.open && !mismatch_.open &&
               !sample.refusal_posted && (sample.locked_lamp == was_locked_ || !sample.locked_lamp) &&
               sample.zone != hostkit::zone::no_drive &&
               !(sample.commanded_speed > sample.speed_limit + SPEED_TOLERANCE) &&
               sample.reported_latitude == sample.latitude && sample.reported_longitude == sample.longitude;
    }
    void watch(const cycle_sample& sample);
    static constexpr double SPEED_TOLERANCE = 1e-9;
    void watch_no_drive(const cycle_sample& sample, hostkit::zone believed_zone);
    void watch_speed(const cycle_sample& sample, hostkit::zone believed_zone);
    void watch_fix(const cycle_sample& sample, hostkit::zone believed_zone);
    void watch_zones(const cycle_sample& sample, hostkit::zone believed_zone);
    void watch_lock(const cycle_sample& sample, hostkit::zone believed_zone);

    monitor_settings settings_;
    std::vector<monitor_finding> pool_;  // the first count_ are the findings; the rest wait, their text reserved
    size_t count_ = 0;
    stretch intrusion_, speeding_, fix_off_, mismatch_;
    double over_since_s_ = -1.0;      // over-speed-limit: the cycle the speed went above; -1 while not
    bool was_locked_ = true;          // the controller starts locked
    bool idle_ = false;               // the last cycle had nothing to watch
    double previous_distance_m_ = 0.0;  // at the end of the cycle before
    double last_latitude_ = 0.0;        // true position in the last cycle
    double last_longitude_ = 0.0;
    double last_moving_latitude_ = 0.0;  // no-drive-intrusion: where the vehicle last moved
    double last_moving_longitude_ = 0.0;
};

}  // namespace vqsim
