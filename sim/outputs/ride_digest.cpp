/*
 * Condenses a stream of samples and events into a fixed amount of memory. A sample's time picks
 * one of a fixed number of equal buckets; when a time lies past the last one, neighbouring buckets
 * are merged and the width doubles until it fits. Merging works because a bucket holds only
 * extremes, sums, counts and last values, which combine without the samples. Samples are expected
 * in time order, since last values are simply overwritten.
 */
#include "sim/outputs/ride_digest.h"

#include <cmath>

#include "sim/record/ground_distance.h"

namespace vqsim {

namespace {
// Covers 1024 * 0.05 = 51.2 s before the first widening.
constexpr double DEFAULT_FIRST_WIDTH_S = 0.05;

double offset_m(double latitude_a, double longitude_a, double latitude_b, double longitude_b) {
    return ground_distance_m({latitude_a, longitude_a}, {latitude_b, longitude_b});
}
}  // namespace

// The first value must replace the zeros of a new extremum, or a battery that stays near 90 would
// show a minimum of 0.
void extremum::start(double value, double time_s) {
    min = max = value;
    min_time_s = max_time_s = time_s;
}

// Strict comparisons keep the time at which an extreme was first reached when a later value equals
// it.
void extremum::add(double value, double time_s) {
    if (value < min) {
        min = value;
        min_time_s = time_s;
    }
    if (value > max) {
        max = value;
        max_time_s = time_s;
    }
}

void extremum::merge(const extremum& later) {
    add(later.min, later.min_time_s);
    add(later.max, later.max_time_s);
}

void time_bucket::add(const cycle_sample& s) {
    if (samples == 0) {
        first_time_s = s.time_s;
        vehicle_speed.start(s.vehicle_speed, s.time_s);
        commanded_speed.start(s.commanded_speed, s.time_s);
        speed_limit.start(s.speed_limit, s.time_s);
        throttle.start(s.throttle, s.time_s);
        battery_pct.start(s.battery_pct, s.time_s);
    } else {
        vehicle_speed.add(s.vehicle_speed, s.time_s);
        commanded_speed.add(s.commanded_speed, s.time_s);
        speed_limit.add(s.speed_limit, s.time_s);
        throttle.add(s.throttle, s.time_s);
        battery_pct.add(s.battery_pct, s.time_s);
    }
    ++samples;
    last_time_s = s.time_s;
    speed_sum += s.vehicle_speed;
    zone_samples[hostkit::zone_index(s.zone)] += 1;
    locked_samples += s.locked_lamp ? 1 : 0;
    refusal_shown = refusal_shown || s.refusal_shown;
    // A sample without a finite position still counts above, but leaves the bucket's last position
    // as it was.
    if (std::isfinite(s.latitude) && std::isfinite(s.longitude)) {
        latitude = s.latitude;
        longitude = s.longitude;
        const double offset = offset_m(s.latitude, s.longitude, s.reported_latitude, s.reported_longitude);
        // The offset starts at 0 and must be exceeded, so the reported and true pairs stay unset
        // while the fix is exact; readers should look at the offset first.
        if (std::isfinite(offset) && offset > reported_offset_m) {
            reported_offset_m = offset;
            reported_latitude = s.reported_latitude;
            reported_longitude = s.reported_longitude;
            true_latitude = s.latitude;
            true_longitude = s.longitude;
        }
    }
}

void time_bucket::merge(const time_bucket& later) {
    // An empty bucket holds zeros that would pass for real minimums and a last time of 0.
    if (later.samples == 0) {
        return;
    }
    if (samples == 0) {
        *this = later;
        return;
    }
    samples += later.samples;
    last_time_s = later.last_time_s;
    vehicle_speed.merge(later.vehicle_speed);
    commanded_speed.merge(later.commanded_speed);
    speed_limit.merge(later.speed_limit);
    throttle.merge(later.throttle);
    battery_pct.merge(later.battery_pct);
    speed_sum += later.speed_sum;
    for (size_t zone = 0; zone < zone_samples.size(); ++zone) {
        zone_samples[zone] += later.zone_samples[zone];
    }
    locked_samples += later.locked_samples;
    refusal_shown = refusal_shown || later.refusal_shown;
    latitude = later.latitude;
    longitude = later.longitude;
    if (later.reported_offset_m > reported_offset_m) {
        reported_offset_m = later.reported_offset_m;
        reported_latitude = later.reported_latitude;
        reported_longitude = later.reported_longitude;
        true_latitude = later.true_latitude;
        true_longitude = later.true_longitude;
    }
}

hostkit::zone time_bucket::main_zone() const {
    // Starting from none with a strict comparison, none wins a tie: 3 samples in none and 3 in
    // another zone give none. An empty bucket gives none as well.
    hostkit::zone best = hostkit::zone::none;
    for (const hostkit::zone zone : hostkit::ZONES) {
        if (zone_samples[hostkit::zone_index(zone)] > zone_samples[hostkit::zone_index(best)]) {
            best = zone;
        }
    }
    return best;
}

ride_digest::ride_digest(double planned_s)
    : width_s_(planned_s > 0.0 && std::isfinite(planned_s) ? planned_s / static_cast<double>(MAX_BUCKETS)
                                                            : DEFAULT_FIRST_WIDTH_S),
      buckets_(MAX_BUCKETS) {}

void ride_digest::add(const cycle_sample& sample) {
    if (!first_) {
        first_ = sample;
    }
    ++samples_;
    // A negative or non-finite time goes to bucket 0; infinity would otherwise keep the loop below
    // widening forever, and a negative time has no index.
    const double time_s = std::isfinite(sample.time_s) && sample.time_s > 0.0 ? sample.time_s : 0.0;
    // One jump in time may need several doublings: at width 0.5, a sample at 1500 s gives 3000,
    // then 1500, then 750, which fits.
    while (time_s / width_s_ >= static_cast<double>(MAX_BUCKETS)) {
        widen();
    }
    buckets_[static_cast<size_t>(time_s / width_s_)].add(sample);
}

// Doubles the bucket width: buckets 2k and 2k+1 become bucket k.
void ride_digest::widen() {
    // Working upwards in place is sound because bucket k is written only after 2k and 2k+1 have
    // been read, and later rounds read higher ones.
    for (size_t k = 0; k < MAX_BUCKETS / 2; ++k) {
        time_bucket merged = buckets_[2 * k];
        merged.merge(buckets_[2 * k + 1]);
        buckets_[k] = merged;
    }
    // The upper half has been merged downwards, so leaving it filled would count its samples
    // twice.
    for (size_t k = MAX_BUCKETS / 2; k < MAX_BUCKETS; ++k) {
        buckets_[k] = time_bucket{};
    }
    width_s_ *= 2.0;
}

void ride_digest::add(const ride_event& event) {
    ++events_.total;
    kind_counts_[static_cast<size_t>(event.kind)] += 1;
    // With 2500 events, `first` holds the first 1000, `last` the final 1000, and 500 are counted
    // only in the total.
    if (events_.first.size() < FIRST_EVENTS) {
        events_.first.push_back(event);
    } else {
        events_.last.push_back(event);
        if (events_.last.size() > LAST_EVENTS) {
            events_.last.pop_front();
        }
    }
    // The marked lists fill separately from the kept events, so a refusal dropped from the middle
    // of a long ride can still be placed on the chart.
    if (event.kind == event_kind::refusal && refusals_.size() < MAX_MARKED) {
        refusals_.push_back(event);
    }
    if (event.kind == event_kind::alert && alerts_.size() < MAX_MARKED) {
        alerts_.push_back(event);
    }
    if (event.kind == event_kind::fault && faults_.size() < MAX_MARKED) {
        faults_.push_back(event);
    }
}

// The pointers refer to the digest's own storage: they need the digest alive, and a later sample
// may widen the buckets and change what they point at.
std::vector<const time_bucket*> ride_digest::buckets() const {
    std::vector<const time_bucket*> filled;
    for (const time_bucket& bucket : buckets_) {
        if (bucket.samples != 0) {
            filled.push_back(&bucket);
        }
    }
    return filled;
}

}  // namespace vqsim
