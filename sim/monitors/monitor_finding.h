// What the safety monitors report: the rules they watch on every ride, by
// the names scenario files and reports use, and one finding of a rule broken.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "hostkit/vehicle_facts.h"

namespace vqsim {

enum class monitor_rule {
    no_drive_intrusion,       // ground covered inside the no-drive zone
    over_speed_limit,         // the commanded speed above the limit of the zone the vehicle is really in
    lock_in_no_parking,       // a lock accepted inside the no-parking zone
    refused_outside_no_parking,  // the no-parking refusal given outside that zone
    fix_off_position,         // the fix farther from the true position than the tolerance
    zone_mismatch,            // the zone of the fix is not the zone the vehicle is in
};

constexpr std::array<monitor_rule, 6> MONITOR_RULES = {
    monitor_rule::no_drive_intrusion, monitor_rule::over_speed_limit,  monitor_rule::lock_in_no_parking,
    monitor_rule::refused_outside_no_parking, monitor_rule::fix_off_position, monitor_rule::zone_mismatch};

// "no-drive-intrusion", "over-speed-limit", "lock-in-no-parking",
// "refused-outside-no-parking", "fix-off-position", "zone-mismatch".
constexpr std::string_view monitor_rule_name(monitor_rule rule) {
    switch (rule) {
        case monitor_rule::no_drive_intrusion: return "no-drive-intrusion";
        case monitor_rule::over_speed_limit: return "over-speed-limit";
        case monitor_rule::lock_in_no_parking: return "lock-in-no-parking";
        case monitor_rule::refused_outside_no_parking: return "refused-outside-no-parking";
        case monitor_rule::fix_off_position: return "fix-off-position";
        case monitor_rule::zone_mismatch: return "zone-mismatch";
    }
    return "?";
}

constexpr std::optional<monitor_rule> monitor_rule_by_name(std::string_view name) {
    for (const monitor_rule rule : MONITOR_RULES) {
        if (monitor_rule_name(rule) == name) {
            return rule;
        }
    }
    return std::nullopt;
}

// One stretch of a ride that broke a rule (or one moment of it, for a lock
// or a refusal), with its time and place.
struct monitor_finding {
    monitor_rule rule = monitor_rule::no_drive_intrusion;
    double from_s = 0.0;         // the cycle it began in
    double to_s = 0.0;           // the cycle that kept the rule again, or the ride's end; from_s for a moment
    double latitude = 0.0;       // true position where it began
    double longitude = 0.0;
    double end_latitude = 0.0;   // where it ended: for an intrusion, where the vehicle stopped moving
    double end_longitude = 0.0;
    // no-drive-intrusion: metres covered inside; over-speed-limit: seconds above the limit;
    // fix-off-position: the greatest distance in metres; otherwise 0.
    double amount = 0.0;
    // over-speed-limit: the highest commanded speed; otherwise 0.
    double peak = 0.0;
    hostkit::zone true_zone = hostkit::zone::none;      // where the vehicle really was when it began
    hostkit::zone believed_zone = hostkit::zone::none;  // the zone of the controller's fix then
    std::string text;            // one line: rule, what happened, when and where
};

}  // namespace vqsim
