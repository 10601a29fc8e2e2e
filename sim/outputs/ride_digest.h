// What the report keeps of a ride: bounded, however long the ride. Samples
// fall into time buckets that double in width whenever the ride outgrows
// them; each bucket keeps the extremes of its series (with their times, so a
// spike survives the decimation), its mean speed and last position for the
// map, its zone and lock mix, and whether a refusal showed. Events keep the
// first and the last ones and a count of all.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "sim/record/ride_observer.h"

namespace vqsim {

struct extremum {
    double min = 0.0, max = 0.0;
    double min_time_s = 0.0, max_time_s = 0.0;
    void start(double value, double time_s);
    void add(double value, double time_s);
    void merge(const extremum& later);
};

struct time_bucket {
    size_t samples = 0;  // 0: nothing fell into it
    double first_time_s = 0.0, last_time_s = 0.0;
    extremum vehicle_speed, commanded_speed, speed_limit, throttle, battery_pct;
    double speed_sum = 0.0;            // vehicle speed summed over the samples
    std::array<size_t, hostkit::ZONE_COUNT> zone_samples{};  // by hostkit::zone_index
    size_t locked_samples = 0;
    bool refusal_shown = false;
    double latitude = 0.0, longitude = 0.0;  // last true position in the bucket
    // The reported fix furthest from the true position (finite fixes only), and where the vehicle truly was.
    double reported_offset_m = 0.0;
    double reported_latitude = 0.0, reported_longitude = 0.0;
    double true_latitude = 0.0, true_longitude = 0.0;
    void add(const cycle_sample& sample);
    void merge(const time_bucket& later);
    [[nodiscard]] hostkit::zone main_zone() const;
    [[nodiscard]] double mean_speed() const { return samples == 0 ? 0.0 : speed_sum / static_cast<double>(samples); }
};

struct kept_events {
    std::vector<ride_event> first;   // the first ones, in order
    std::deque<ride_event> last;     // the most recent ones after those, in order
    size_t total = 0;                // every event seen
    [[nodiscard]] size_t omitted() const { return total - first.size() - last.size(); }
};

class ride_digest {
public:
    static constexpr size_t MAX_BUCKETS = 1024;
    static constexpr size_t FIRST_EVENTS = 1000;
    static constexpr size_t LAST_EVENTS = 1000;
    static constexpr size_t MAX_MARKED = 500;  // refusals, alerts and faults placed on the chart and map

    // `planned_s`, the ride's planned length, sets the first bucket width (0: not known).
    explicit ride_digest(double planned_s = 0.0);

    void add(const cycle_sample& sample);
    void add(const ride_event& event);

    // The non-empty buckets, in time order.
    [[nodiscard]] std::vector<const time_bucket*> buckets() const;
    [[nodiscard]] double bucket_width_s() const { return width_s_; }
    [[nodiscard]] size_t samples() const { return samples_; }
    [[nodiscard]] const std::optional<cycle_sample>& first_sample() const { return first_; }
    [[nodiscard]] const kept_events& events() const { return events_; }
    [[nodiscard]] size_t count_of(event_kind kind) const { return kind_counts_[static_cast<size_t>(kind)]; }
    // Refusal, alert and fault events, the first MAX_MARKED of each.
    [[nodiscard]] const std::vector<ride_event>& refusals() const { return refusals_; }
    [[nodiscard]] const std::vector<ride_event>& alerts() const { return alerts_; }
    [[nodiscard]] const std::vector<ride_event>& faults() const { return faults_; }

private:
    void widen();

    double width_s_;
    std::vector<time_bucket> buckets_;
    size_t samples_ = 0;
    std::optional<cycle_sample> first_;
    kept_events events_;
    std::array<size_t, static_cast<size_t>(event_kind::expectation) + 1> kind_counts_{};
    std::vector<ride_event> refusals_;
    std::vector<ride_event> alerts_;
    std::vector<ride_event> faults_;
};

}  // namespace vqsim
