#include "sim/monitors/safety_monitors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

namespace vqsim {

namespace {

constexpr int NONE = 0;
constexpr int NO_DRIVE = 1;
constexpr int NO_PARKING = 2;
constexpr double SPEED_TOLERANCE = 1e-9;
constexpr double METRES_PER_DEGREE = 111319.49;
constexpr std::string_view NO_PARKING_REFUSAL = "Cannot Lock in a";  // its first line

// Flat-earth distance between the fix and the truth; not a number when the fix is not a position.
double metres_apart(double latitude, double longitude, double other_latitude, double other_longitude) {
    const double north = (other_latitude - latitude) * METRES_PER_DEGREE;
    const double east = (other_longitude - longitude) * METRES_PER_DEGREE *
                        std::cos((latitude + other_latitude) / 2.0 * std::numbers::pi / 180.0);
    return std::hypot(north, east);
}

std::string place(double latitude, double longitude) { return fmt::format("({:.6f}, {:.6f})", latitude, longitude); }

const char* zone_phrase(int zone) {
    switch (zone) {
        case NONE: return "no zone";
        case NO_DRIVE: return "the no-drive zone";
        case NO_PARKING: return "the no-parking zone";
        default: return "the reduced-speed zone";
    }
}

std::string describe(const monitor_finding& f) {
    const std::string_view rule = monitor_rule_name(f.rule);
    const std::string span = fmt::format("from {:.3f} s to {:.3f} s", f.from_s, f.to_s);
    switch (f.rule) {
        case monitor_rule::no_drive_intrusion:
            return fmt::format("{}: {:.1f} m covered inside the no-drive zone {}, from {} to a stop at {}", rule,
                               f.amount, span, place(f.latitude, f.longitude), place(f.end_latitude, f.end_longitude));
        case monitor_rule::over_speed_limit:
            return fmt::format("{}: {:.3f} s above the limit of {} {}, up to speed {:.2f}, from {}", rule, f.amount,
                               zone_phrase(f.true_zone), span, f.peak, place(f.latitude, f.longitude));
        case monitor_rule::lock_in_no_parking:
            return fmt::format("{}: locked inside the no-parking zone at {:.3f} s at {}", rule, f.from_s,
                               place(f.latitude, f.longitude));
        case monitor_rule::refused_outside_no_parking:
            return fmt::format("{}: the no-parking refusal shown at {:.3f} s in {} at {}", rule, f.from_s,
                               zone_phrase(f.true_zone), place(f.latitude, f.longitude));
        case monitor_rule::fix_off_position:
            return std::isfinite(f.amount)
                       ? fmt::format("{}: the fix up to {:.1f} m from the true position {}, from {}", rule, f.amount,
                                     span, place(f.latitude, f.longitude))
                       : fmt::format("{}: the fix not a position {}, from {}", rule, span,
                                     place(f.latitude, f.longitude));
        case monitor_rule::zone_mismatch:
            return fmt::format("{}: the fix put the vehicle in {} while it was in {}, {}, from {}", rule,
                               zone_phrase(f.believed_zone), zone_phrase(f.true_zone), span,
                               place(f.latitude, f.longitude));
    }
    return std::string(rule);
}

}  // namespace

safety_monitors::safety_monitors(monitor_settings settings) : settings_(settings) {}

void safety_monitors::open(stretch& item, monitor_rule rule, const cycle_sample& sample, int believed_zone) {
    item.open = true;
    item.finding = monitor_finding{};
    item.finding.rule = rule;
    item.finding.from_s = sample.time_s;
    item.finding.latitude = sample.latitude;
    item.finding.longitude = sample.longitude;
    item.finding.true_zone = sample.zone;
    item.finding.believed_zone = believed_zone;
}

void safety_monitors::close(stretch& item, double time_s, double latitude, double longitude) {
    item.open = false;
    monitor_finding& finding = item.finding;
    finding.to_s = time_s;
    finding.end_latitude = latitude;
    finding.end_longitude = longitude;
    if (finding.rule == monitor_rule::over_speed_limit) {
        finding.amount = finding.to_s - finding.from_s;
    }
    finding.text = describe(finding);
    findings_.push_back(std::move(finding));
}

void safety_monitors::moment(monitor_rule rule, const cycle_sample& sample, int believed_zone) {
    stretch item;
    open(item, rule, sample, believed_zone);
    close(item, sample.time_s, sample.latitude, sample.longitude);
}

void safety_monitors::watch_no_drive(const cycle_sample& sample, int believed_zone) {
    if (sample.zone != NO_DRIVE) {
        if (intrusion_.open) {
            close(intrusion_, sample.time_s, last_moving_latitude_, last_moving_longitude_);
        }
        return;
    }
    const double covered_m = sample.distance_m - previous_distance_m_;
    if (covered_m <= 0.0) {
        return;
    }
    if (!intrusion_.open) {
        open(intrusion_, monitor_rule::no_drive_intrusion, sample, believed_zone);
    }
    intrusion_.finding.amount += covered_m;
    last_moving_latitude_ = sample.latitude;
    last_moving_longitude_ = sample.longitude;
}

void safety_monitors::watch_speed(const cycle_sample& sample, int believed_zone) {
    const bool over = sample.commanded_speed > sample.speed_limit + SPEED_TOLERANCE;
    if (over && !speeding_.open) {
        open(speeding_, monitor_rule::over_speed_limit, sample, believed_zone);
    } else if (!over && speeding_.open) {
        close(speeding_, sample.time_s, sample.latitude, sample.longitude);
    }
    if (over) {
        speeding_.finding.peak = std::max(speeding_.finding.peak, sample.commanded_speed);
    }
}

void safety_monitors::watch_fix(const cycle_sample& sample, int believed_zone) {
    // The cheap test first: degrees of longitude shrink away from the
    // equator, so a fix within the tolerance by this measure is within it.
    const double north = (sample.reported_latitude - sample.latitude) * METRES_PER_DEGREE;
    const double east = (sample.reported_longitude - sample.longitude) * METRES_PER_DEGREE;
    const double tolerance = settings_.fix_tolerance_m;
    double apart = 0.0;
    if (!(north * north + east * east <= tolerance * tolerance)) {
        apart = metres_apart(sample.latitude, sample.longitude, sample.reported_latitude, sample.reported_longitude);
        if (std::isnan(apart)) {
            apart = std::numeric_limits<double>::infinity();
        }
    }
    const bool off = apart > tolerance;
    if (off && !fix_off_.open) {
        open(fix_off_, monitor_rule::fix_off_position, sample, believed_zone);
    } else if (!off && fix_off_.open) {
        close(fix_off_, sample.time_s, sample.latitude, sample.longitude);
    }
    if (off) {
        fix_off_.finding.amount = std::max(fix_off_.finding.amount, apart);
    }
}

void safety_monitors::watch_zones(const cycle_sample& sample, int believed_zone) {
    const bool mismatch = believed_zone != sample.zone;
    if (mismatch_.open && (!mismatch || believed_zone != mismatch_.finding.believed_zone ||
                           sample.zone != mismatch_.finding.true_zone)) {
        close(mismatch_, sample.time_s, sample.latitude, sample.longitude);
    }
    if (mismatch && !mismatch_.open) {
        open(mismatch_, monitor_rule::zone_mismatch, sample, believed_zone);
    }
}

void safety_monitors::watch_lock(const cycle_sample& sample, int believed_zone) {
    if (sample.locked_lamp && !was_locked_ && sample.zone == NO_PARKING) {
        moment(monitor_rule::lock_in_no_parking, sample, believed_zone);
    }
    was_locked_ = sample.locked_lamp;
    if (sample.refusal_posted && sample.zone != NO_PARKING && sample.display_line1 == NO_PARKING_REFUSAL) {
        moment(monitor_rule::refused_outside_no_parking, sample, believed_zone);
    }
}

void safety_monitors::on_cycle(const cycle_sample& sample) {
    const int believed_zone = zone_at(sample.reported_latitude, sample.reported_longitude);
    watch_no_drive(sample, believed_zone);
    watch_speed(sample, believed_zone);
    watch_fix(sample, believed_zone);
    watch_zones(sample, believed_zone);
    watch_lock(sample, believed_zone);
    previous_distance_m_ = sample.distance_m;
    last_latitude_ = sample.latitude;
    last_longitude_ = sample.longitude;
}

void safety_monitors::finish(double end_s) {
    if (intrusion_.open) {
        close(intrusion_, end_s, last_moving_latitude_, last_moving_longitude_);
    }
    for (stretch* item : {&speeding_, &fix_off_, &mismatch_}) {
        if (item->open) {
            close(*item, end_s, last_latitude_, last_longitude_);
        }
    }
}

}  // namespace vqsim
