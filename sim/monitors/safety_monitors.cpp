/*
 * Checks each watched ride cycle against the safety rules and turns breaches into findings with a
 * one-line text. A breach that lasts is held as an open stretch, which grows cycle by cycle and is
 * copied into the pool once its rule has been kept for settle_s; a lock or a refusal is opened and
 * closed at once. watch works out the zone of the fix, hands it to the five rule checks, and only
 * then stores the distance and position that the next cycle and finish rely on. Cycles must
 * therefore come in order, and finish must follow the last one, or stretches still open never
 * become findings.
 */
#include "sim/monitors/safety_monitors.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include "sim/record/ground_distance.h"

namespace vqsim {

namespace {

using hostkit::zone;
// Characters set aside for each finding's text. This is no limit: a longer line still fits, at the
// cost of an allocation.
constexpr size_t TEXT_RESERVED = 256;
constexpr double HALF_THE_GLOBE_M = 2.0e7;  // farther than that, a fix is no place at all

std::string_view zone_phrase(zone area) {
    switch (area) {
        case zone::no_drive: return "the no-drive zone";
        case zone::no_parking: return "the no-parking zone";
        case zone::reduced_speed: return "the reduced-speed zone";
        case zone::none: break;
    }
    return "no zone";
}

// The finding's one line: rule, what happened, when and where; written
// into its text, which keeps its capacity.
void describe(monitor_finding& f) {
    f.text.clear();
    auto out = std::back_inserter(f.text);
    const std::string_view rule = monitor_rule_name(f.rule);
    switch (f.rule) {
        case monitor_rule::no_drive_intrusion:
            fmt::format_to(out,
                           "{}: {:.1f} m covered inside the no-drive zone from {:.3f} s to {:.3f} s, from "
                           "({:.6f}, {:.6f}) to a stop at ({:.6f}, {:.6f})",
                           rule, f.amount, f.from_s, f.to_s, f.latitude, f.longitude, f.end_latitude, f.end_longitude);
            return;
        case monitor_rule::over_speed_limit:
            fmt::format_to(out,
                           "{}: {:.3f} s above the limit of {} from {:.3f} s to {:.3f} s, up to speed {:.2f}, from "
                           "({:.6f}, {:.6f})",
                           rule, f.amount, zone_phrase(f.true_zone), f.from_s, f.to_s, f.peak, f.latitude, f.longitude);
            return;
        case monitor_rule::lock_in_no_parking:
            fmt::format_to(out, "{}: locked inside the no-parking zone at {:.3f} s at ({:.6f}, {:.6f})", rule, f.from_s,
                           f.latitude, f.longitude);
            return;
        case monitor_rule::refused_outside_no_parking:
            fmt::format_to(out, "{}: the no-parking refusal shown at {:.3f} s in {} at ({:.6f}, {:.6f})", rule,
                           f.from_s, zone_phrase(f.true_zone), f.latitude, f.longitude);
            return;
        case monitor_rule::fix_off_position:
            // An infinite amount, which watch_fix stores when the distance is NaN, fails this test
            // as well, so the text never gives an infinite number of metres.
            if (f.amount <= HALF_THE_GLOBE_M) {
                fmt::format_to(out, "{}: the fix up to {:.1f} m from the true position ", rule, f.amount);
            } else {
                fmt::format_to(out, "{}: the fix no place on the globe ", rule);
            }
            fmt::format_to(out, "from {:.3f} s to {:.3f} s, from ({:.6f}, {:.6f})", f.from_s, f.to_s, f.latitude,
                           f.longitude);
            return;
        case monitor_rule::zone_mismatch:
            fmt::format_to(out, "{}: the fix put the vehicle in {} while it was in {}, from {:.3f} s to {:.3f} s, "
                                "from ({:.6f}, {:.6f})",
                           rule, zone_phrase(f.believed_zone), zone_phrase(f.true_zone), f.from_s, f.to_s, f.latitude,
                           f.longitude);
            return;
    }
}

}  // namespace

safety_monitors::safety_monitors(const monitor_settings& settings) : settings_(settings) {
    // The pool holds constructed findings rather than bare capacity, so that each text buffer can
    // be reserved up front. Its size therefore says nothing about how many findings exist; count_
    // does.
    pool_.resize(std::max<size_t>(settings_.findings_reserved, 1));
    for (monitor_finding& finding : pool_) {
        finding.text.reserve(TEXT_RESERVED);
    }
}

// Starts the stretch at this cycle and clears what an earlier stretch left in the same item. The
// end position is not cleared: settle or close sets it before it is read.
void safety_monitors::open(stretch& item, monitor_rule rule, const cycle_sample& sample, zone believed_zone) {
    item.open = true;
    item.kept_since_s = -1.0;
    monitor_finding& f = item.finding;
    f.rule = rule;
    f.from_s = sample.time_s;
    f.to_s = sample.time_s;
    f.latitude = sample.latitude;
    f.longitude = sample.longitude;
    f.amount = 0.0;
    f.peak = 0.0;
    f.true_zone = sample.zone;
    f.believed_zone = believed_zone;
}

// Ends the stretch and copies it into the next free pool entry. The end is passed in because a
// settled stretch ends in the past: kept from 12.0 s and settled at 13.0 s, it is closed with to_s
// 12.0.
void safety_monitors::close(stretch& item, double time_s, double latitude, double longitude) {
    item.open = false;
    // With the default settings this happens at the 65th finding. Growing may move the pool, which
    // is why spans from findings() do not outlast the next cycle.
    if (count_ == pool_.size()) {
        pool_.emplace_back().text.reserve(TEXT_RESERVED);
    }
    monitor_finding& finding = pool_[count_++];
    std::string text = std::move(finding.text);  // keeps the reserved buffer
    finding = item.finding;
    finding.text = std::move(text);
    finding.to_s = time_s;
    finding.end_latitude = latitude;
    finding.end_longitude = longitude;
    // Must come last, since the text is written from the end time and position set just above.
    describe(finding);
}

void safety_monitors::moment(monitor_rule rule, const cycle_sample& sample, zone believed_zone) {
    stretch item;
    open(item, rule, sample, believed_zone);
    close(item, sample.time_s, sample.latitude, sample.longitude);
}

// Called for an open stretch. With settle_s at 1.0, a rule kept from 12.0 s but broken again at
// 12.5 s stays in the same stretch; kept from 13.0 s through 14.0 s, it closes with to_s 13.0. A
// settle_s of 0 closes it in the first cycle that keeps the rule.
void safety_monitors::settle(stretch& item, bool broken, const cycle_sample& sample, hostkit::geo_point end) {
    if (broken) {
        item.kept_since_s = -1.0;
        return;
    }
    if (item.kept_since_s < 0.0) {
        // Time and place are stored now, because the vehicle may have moved on by the time the
        // stretch has settled.
        item.kept_since_s = sample.time_s;
        item.finding.end_latitude = end.latitude;
        item.finding.end_longitude = end.longitude;
    }
    if (sample.time_s - item.kept_since_s >= settings_.settle_s) {
        close(item, item.kept_since_s, item.finding.end_latitude, item.finding.end_longitude);
    }
}

void safety_monitors::watch_no_drive(const cycle_sample& sample, zone believed_zone) {
    const bool inside = sample.zone == zone::no_drive;
    const double covered_m = sample.distance_m - previous_distance_m_;
    if (inside && covered_m > 0.0) {
        if (!intrusion_.open) {
            open(intrusion_, monitor_rule::no_drive_intrusion, sample, believed_zone);
        }
        intrusion_.finding.amount += covered_m;
        last_moving_latitude_ = sample.latitude;
        last_moving_longitude_ = sample.longitude;
    }
    if (intrusion_.open) {
        settle(intrusion_, inside, sample, {last_moving_latitude_, last_moving_longitude_});
    }
}

// The amount adds up only the time above the limit. Above at 10.0 s, within at 10.5 s, above at
// 11.0 s and within from 11.5 s gives one finding from 10.0 s to 11.5 s with an amount of 1.0 s.
void safety_monitors::watch_speed(const cycle_sample& sample, zone believed_zone) {
    const bool over = sample.commanded_speed > sample.speed_limit + SPEED_TOLERANCE;
    if (over) {
        if (!speeding_.open) {
            open(speeding_, monitor_rule::over_speed_limit, sample, believed_zone);
        }
        if (over_since_s_ < 0.0) {
            over_since_s_ = sample.time_s;
        }
        speeding_.finding.peak = std::max(speeding_.finding.peak, sample.commanded_speed);
    } else if (over_since_s_ >= 0.0) {
        // Has to precede settle, which may close the stretch in this same cycle and copy the
        // amount as it stands. The stretch is still open here, because settle cannot close it
        // while the speed is above.
        speeding_.finding.amount += sample.time_s - over_since_s_;  // the time above, not the gaps between
        over_since_s_ = -1.0;
    }
    if (speeding_.open) {
        settle(speeding_, over, sample, {sample.latitude, sample.longitude});
    }
}

void safety_monitors::watch_fix(const cycle_sample& sample, zone believed_zone) {
    // The cheap test first: degrees of longitude shrink away from the
    // equator, so a fix within the tolerance by this measure is within it.
    const double north = (sample.reported_latitude - sample.latitude) * METRES_PER_DEGREE;
    const double east = (sample.reported_longitude - sample.longitude) * METRES_PER_DEGREE;
    const double tolerance = settings_.fix_tolerance_m;
    double apart = 0.0;
    // Written as a negated <= so that a NaN fix, for which every comparison is false, goes on to
    // the full distance instead of passing as near. With a tolerance of 25 m, 15 m north and 20 m
    // east give 625 <= 625, and the costlier distance is skipped.
    if (!(north * north + east * east <= tolerance * tolerance)) {
        apart = ground_distance_m({sample.latitude, sample.longitude},
                                  {sample.reported_latitude, sample.reported_longitude});
        if (std::isnan(apart)) {
            // A NaN would compare as not above the tolerance and hide the bad fix; infinity counts
            // as off and remains the greatest distance.
            apart = std::numeric_limits<double>::infinity();
        }
    }
    const bool off = apart > tolerance;
    if (off && !fix_off_.open) {
        open(fix_off_, monitor_rule::fix_off_position, sample, believed_zone);
    } else if (fix_off_.open) {
        settle(fix_off_, off, sample, {sample.latitude, sample.longitude});
    }
    // Comes after open, which sets the amount to zero.
    if (off) {
        fix_off_.finding.amount = std::max(fix_off_.finding.amount, apart);
    }
}

// A stretch stands for one pair of believed and true zone. When the pair changes while the zones
// still differ, the old stretch closes without settling and the new one opens in the same cycle,
// so the first ends at the time the second begins.
void safety_monitors::watch_zones(const cycle_sample& sample, zone believed_zone) {
    const bool mismatch = believed_zone != sample.zone;
    if (mismatch_.open && mismatch &&
        (believed_zone != mismatch_.finding.believed_zone || sample.zone != mismatch_.finding.true_zone)) {
        close(mismatch_, sample.time_s, sample.latitude, sample.longitude);  // a different mistake begins
    }
    if (mismatch && !mismatch_.open) {
        open(mismatch_, monitor_rule::zone_mismatch, sample, believed_zone);
    } else if (mismatch_.open) {
        settle(mismatch_, mismatch, sample, {sample.latitude, sample.longitude});
    }
}

void safety_monitors::watch_lock(const cycle_sample& sample, zone believed_zone) {
    // Only the lamp turning on counts, so staying locked in later cycles adds no further finding.
    if (sample.locked_lamp && !was_locked_ && sample.zone == zone::no_parking) {
        moment(monitor_rule::lock_in_no_parking, sample, believed_zone);
    }
    was_locked_ = sample.locked_lamp;
    // The flag alone does not tell which refusal was posted; the first display line does.
    if (sample.refusal_posted && sample.zone != zone::no_parking && sample.display_line1 == hostkit::NO_PARKING_REFUSAL_TOP) {
        moment(monitor_rule::refused_outside_no_parking, sample, believed_zone);
    }
}

void safety_monitors::watch(const cycle_sample& sample) {
    // Most fixes are the truth itself: then the zone needs no second lookup.
    const bool true_fix = sample.reported_latitude == sample.latitude && sample.reported_longitude == sample.longitude;
    const zone believed_zone =
        true_fix ? sample.zone : hostkit::zone_at(sample.reported_latitude, sample.reported_longitude);
    watch_no_drive(sample, believed_zone);
    watch_speed(sample, believed_zone);
    watch_fix(sample, believed_zone);
    watch_zones(sample, believed_zone);
    watch_lock(sample, believed_zone);
    // Stored after the checks, because watch_no_drive needs the distance of the cycle before.
    previous_distance_m_ = sample.distance_m;
    last_latitude_ = sample.latitude;
    last_longitude_ = sample.longitude;
}

void safety_monitors::finish(double end_s) {
    // Speed still above at the end has had no closing cycle: above since 58.0 s with the end at
    // 60.0 s adds 2.0 s. This must be done before the loop copies the finding.
    if (over_since_s_ >= 0.0) {
        speeding_.finding.amount += end_s - over_since_s_;
        over_since_s_ = -1.0;
    }
    const hostkit::geo_point last{last_latitude_, last_longitude_};
    const hostkit::geo_point last_moving{last_moving_latitude_, last_moving_longitude_};
    for (auto [item, end] : {std::pair{&intrusion_, last_moving}, std::pair{&speeding_, last},
                             std::pair{&fix_off_, last}, std::pair{&mismatch_, last}}) {
        // A stretch already settling ends where the rule was first kept, even if settle_s has not
        // passed; one still broken ends with the ride, an intrusion at the place the vehicle last
        // moved.
        if (item->open && item->kept_since_s >= 0.0) {
            close(*item, item->kept_since_s, item->finding.end_latitude, item->finding.end_longitude);
        } else if (item->open) {
            close(*item, end_s, end.latitude, end.longitude);
        }
    }
}

}  // namespace vqsim
