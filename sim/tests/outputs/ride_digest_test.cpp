// The report's digest stays bounded and keeps what a reader must not miss.
#include <gtest/gtest.h>

#include "sim/outputs/ride_digest.h"

namespace {

using vqsim::cycle_sample;
using vqsim::ride_digest;

// Feeds a ride_digest far more samples and events than it may keep, then checks what is left. The
// sample tests look at the buckets: their number, their total sample count, and the extremes and
// flags they carry. The event test looks at the two kept ends, the omitted count and the per-kind
// counts.
cycle_sample at(double time_s, double speed) {
    cycle_sample sample;
    sample.time_s = time_s;
    sample.vehicle_speed = speed;
    return sample;
}

TEST(RideDigest, ARideLongerThanPlannedKeepsBoundedBucketsCoveringItAll) {
    ride_digest digest(60.0);
    uint64_t cycle = 0;
    // About 240,000 samples arrive at a digest planned for 60 s, 120 times the planned length.
    for (double t = 0.03; t < 7200.0; t += 0.03) {
        cycle_sample sample = at(t, 5.0);
        sample.cycle = ++cycle;
        digest.add(sample);
    }
    const auto buckets = digest.buckets();
    EXPECT_LE(buckets.size(), ride_digest::MAX_BUCKETS);
    EXPECT_GE(buckets.size(), ride_digest::MAX_BUCKETS / 2);
    size_t samples = 0;
    for (const auto* bucket : buckets) {
        samples += bucket->samples;
    }
    // The sum shows that no sample was dropped or counted twice on the way into the buckets.
    EXPECT_EQ(samples, cycle);
    EXPECT_NEAR(buckets.back()->last_time_s, 7200.0, 0.05);
}

TEST(RideDigest, AOneCycleSpikeAndAOneCycleRefusalSurvive) {
    ride_digest digest;
    for (int i = 1; i <= 300000; ++i) {
        const double t = 0.03 * i;
        // The spike lasts one cycle, at 0.03 * 123457 = 3703.71 s.
        cycle_sample sample = at(t, i == 123457 ? 9.5 : 3.0);
        sample.refusal_shown = i == 200001;
        sample.zone = i > 250000 ? hostkit::zone::reduced_speed : hostkit::zone::none;
        digest.add(sample);
    }
    double top = 0.0, top_time_s = 0.0;
    size_t refusal_buckets = 0;
    for (const auto* bucket : digest.buckets()) {
        if (bucket->vehicle_speed.max > top) {
            top = bucket->vehicle_speed.max;
            top_time_s = bucket->vehicle_speed.max_time_s;
        }
        refusal_buckets += bucket->refusal_shown ? 1 : 0;
    }
    EXPECT_EQ(top, 9.5);
    EXPECT_DOUBLE_EQ(top_time_s, 0.03 * 123457);
    EXPECT_EQ(refusal_buckets, 1U);
    EXPECT_EQ(digest.buckets().back()->main_zone(), hostkit::zone::reduced_speed);
}

TEST(RideDigest, KeepsTheFirstAndLastEventsAndCountsAll) {
    ride_digest digest;
    const size_t total = ride_digest::FIRST_EVENTS + ride_digest::LAST_EVENTS + 5000;
    for (size_t i = 0; i < total; ++i) {
        vqsim::ride_event event;
        // Events 0, 7, 14 and so on are refusals, so their number is total / 7 rounded up, which
        // (total + 6) / 7 gives in integers.
        event.kind = i % 7 == 0 ? vqsim::event_kind::refusal : vqsim::event_kind::display;
        event.time_s = static_cast<double>(i);
        event.cycle = i;
        event.text = std::to_string(i);
        digest.add(event);
    }
    const vqsim::kept_events& events = digest.events();
    ASSERT_EQ(events.first.size(), ride_digest::FIRST_EVENTS);
    ASSERT_EQ(events.last.size(), ride_digest::LAST_EVENTS);
    EXPECT_EQ(events.first.front().text, "0");
    EXPECT_EQ(events.last.front().text, std::to_string(total - ride_digest::LAST_EVENTS));
    EXPECT_EQ(events.last.back().text, std::to_string(total - 1));
    EXPECT_EQ(events.omitted(), 5000U);
    EXPECT_EQ(digest.count_of(vqsim::event_kind::refusal), (total + 6) / 7);
    // The list of refusals stops at its cap, while count_of goes on counting.
    EXPECT_EQ(digest.refusals().size(), ride_digest::MAX_MARKED);
}

}  // namespace
