// The safety monitors over made-up rides: each rule found once per stretch,
// with its time, place and amount, on the true position; a ride that keeps
// every rule leaves them silent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "sim/monitors/safety_monitors.h"

namespace {

using namespace vqsim;

struct place {
    double latitude, longitude;
};
constexpr place OPEN_GROUND{38.8800, -77.0200};
constexpr place NO_DRIVE{38.8960, -77.0360};
constexpr place NO_PARKING{38.8900, -77.0200};
constexpr place REDUCED_SPEED{38.8800, -77.0400};

// A ride told cycle by cycle, a tenth of a second each; the fix is true unless set.
class ride_script {
public:
    // One cycle at `where`, commanding `speed` (covering speed metres a second).
    cycle_sample& cycle(place where, double speed, double limit = 10.0) {
        cycle_sample sample;
        sample.cycle = samples_.size() + 1;
        sample.time_s = static_cast<double>(samples_.size()) * 0.1;
        sample.latitude = sample.reported_latitude = where.latitude;
        sample.longitude = sample.reported_longitude = where.longitude;
        sample.zone = hostkit::zone_at(where.latitude, where.longitude);
        sample.commanded_speed = speed;
        sample.speed_limit = limit;
        distance_m_ += speed * 0.1;
        sample.distance_m = distance_m_;
        sample.locked_lamp = locked_;
        sample.unlocked_lamp = !locked_;
        samples_.push_back(sample);
        return samples_.back();
    }
    void lock(bool locked) { locked_ = locked; }
    std::vector<monitor_finding> findings() const {
        safety_monitors monitors;
        for (const cycle_sample& sample : samples_) {
            monitors.on_cycle(sample);
        }
        monitors.finish(static_cast<double>(samples_.size()) * 0.1);
        return {monitors.findings().begin(), monitors.findings().end()};
    }

private:
    std::vector<cycle_sample> samples_;
    double distance_m_ = 0.0;
    bool locked_ = false;
};

TEST(SafetyMonitors, ARideThatKeepsEveryRuleFindsNothing) {
    ride_script ride;
    ride.lock(true);
    ride.cycle(OPEN_GROUND, 0.0);
    ride.lock(false);
    for (int i = 0; i < 50; ++i) {
        ride.cycle(OPEN_GROUND, 10.0);
    }
    for (int i = 0; i < 50; ++i) {
        ride.cycle(REDUCED_SPEED, 4.0, 4.0);
    }
    ride.cycle(NO_DRIVE, 0.0, 0.0);
    ride.cycle(NO_PARKING, 0.0).refusal_posted = true;  // refused where it should be
    ride.cycle(NO_PARKING, 0.0).display_line1 = "Cannot Lock in a";
    ride.cycle(OPEN_GROUND, 0.0);
    ride.lock(true);
    ride.cycle(OPEN_GROUND, 0.0);
    EXPECT_TRUE(ride.findings().empty()) << ride.findings().front().text;
}

TEST(SafetyMonitors, GroundCoveredInTheNoDriveZoneAndWhereItStopped) {
    ride_script ride;
    ride.cycle(OPEN_GROUND, 5.0);
    ride.cycle(NO_DRIVE, 4.0, 0.0);
    ride.cycle(NO_DRIVE, 2.0, 0.0);
    ride.cycle({NO_DRIVE.latitude + 0.0001, NO_DRIVE.longitude}, 1.0, 0.0);
    ride.cycle({NO_DRIVE.latitude + 0.0002, NO_DRIVE.longitude}, 0.0, 0.0);  // at rest, still inside
    ride.cycle(OPEN_GROUND, 0.0);
    std::vector<monitor_finding> found;
    for (const monitor_finding& finding : ride.findings()) {
        if (finding.rule == monitor_rule::no_drive_intrusion) {
            found.push_back(finding);
        }
    }
    ASSERT_EQ(found.size(), 1U);
    EXPECT_NEAR(found[0].amount, 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(found[0].from_s, 0.1);
    EXPECT_DOUBLE_EQ(found[0].to_s, 0.5) << "ends when the vehicle leaves";
    EXPECT_DOUBLE_EQ(found[0].end_latitude, NO_DRIVE.latitude + 0.0001) << "where it last moved";
    EXPECT_EQ(found[0].text,
              "no-drive-intrusion: 0.7 m covered inside the no-drive zone from 0.100 s to 0.500 s, from "
              "(38.896000, -77.036000) to a stop at (38.896100, -77.036000)");
}

TEST(SafetyMonitors, TimeAboveTheTrueZonesLimit) {
    ride_script ride;
    ride.cycle(OPEN_GROUND, 10.0);
    ride.cycle(REDUCED_SPEED, 9.0, 4.0);
    ride.cycle(REDUCED_SPEED, 6.0, 4.0);
    for (int i = 0; i < 11; ++i) {
        ride.cycle(REDUCED_SPEED, 4.0, 4.0);  // within the limit for longer than it takes to settle
    }
    ride.cycle(REDUCED_SPEED, 4.5, 4.0);  // over again, to the ride's end
    const std::vector<monitor_finding> found = ride.findings();
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].rule, monitor_rule::over_speed_limit);
    EXPECT_NEAR(found[0].amount, 0.2, 1e-9);
    EXPECT_DOUBLE_EQ(found[0].peak, 9.0);
    EXPECT_EQ(found[0].true_zone, hostkit::zone::reduced_speed);
    EXPECT_EQ(found[0].text, "over-speed-limit: 0.200 s above the limit of the reduced-speed zone from 0.100 s to "
                             "0.300 s, up to speed 9.00, from (38.880000, -77.040000)");
    EXPECT_DOUBLE_EQ(found[1].to_s, 1.5) << "closed by the end of the ride";
}

// A wrong fix lets the controller lock where it must not, and refuse where it may.
TEST(SafetyMonitors, LocksAndRefusalsJudgedOnTheTrueZone) {
    ride_script ride;
    ride.cycle(NO_PARKING, 0.0);
    ride.lock(true);
    cycle_sample& locked = ride.cycle(NO_PARKING, 0.0);
    locked.reported_latitude = OPEN_GROUND.latitude;
    locked.reported_longitude = OPEN_GROUND.longitude;
    ride.lock(false);
    cycle_sample& refused = ride.cycle(OPEN_GROUND, 0.0);
    refused.refusal_posted = true;
    refused.display_line1 = "Cannot Lock in a";
    refused.display_line2 = "No Parking Zone";
    refused.reported_latitude = NO_PARKING.latitude;
    std::vector<monitor_rule> rules;
    for (const monitor_finding& finding : ride.findings()) {
        rules.push_back(finding.rule);
    }
    // In the order they end: the mismatch changes sides, and the fix stays off to the end.
    EXPECT_EQ(rules, (std::vector<monitor_rule>{monitor_rule::lock_in_no_parking, monitor_rule::zone_mismatch,
                                                monitor_rule::refused_outside_no_parking,
                                                monitor_rule::fix_off_position, monitor_rule::zone_mismatch}));
    EXPECT_EQ(ride.findings().front().text,
              "lock-in-no-parking: locked inside the no-parking zone at 0.100 s at (38.890000, -77.020000)");
}

TEST(SafetyMonitors, AFixOffTheTruePositionAndTheZoneItPutsTheVehicleIn) {
    ride_script ride;
    ride.cycle(OPEN_GROUND, 0.0).reported_latitude += 10.0 / 111319.49;  // within the tolerance
    ride.cycle(OPEN_GROUND, 0.0).reported_latitude = NO_PARKING.latitude;  // about 1113 m north
    ride.cycle(OPEN_GROUND, 0.0).reported_latitude = std::numeric_limits<double>::quiet_NaN();
    ride.cycle(OPEN_GROUND, 0.0);  // a good fix for a moment does not end it
    ride.cycle(OPEN_GROUND, 0.0).reported_latitude = NO_PARKING.latitude;
    for (int i = 0; i < 15; ++i) {
        ride.cycle(OPEN_GROUND, 0.0);  // good again, for longer than it takes to settle
    }
    const std::vector<monitor_finding> found = ride.findings();
    ASSERT_EQ(found.size(), 2U);
    EXPECT_EQ(found[0].rule, monitor_rule::fix_off_position);
    EXPECT_TRUE(std::isinf(found[0].amount)) << "a fix that is not a position is as far off as can be";
    EXPECT_DOUBLE_EQ(found[0].from_s, 0.1);
    EXPECT_DOUBLE_EQ(found[0].to_s, 0.5) << "ends at the first cycle of the good fixes that lasted";
    EXPECT_EQ(found[1].rule, monitor_rule::zone_mismatch);
    EXPECT_EQ(found[1].believed_zone, hostkit::zone::no_parking);
    EXPECT_EQ(found[1].text, "zone-mismatch: the fix put the vehicle in the no-parking zone while it was in no "
                             "zone, from 0.100 s to 0.500 s, from (38.880000, -77.020000)");
}

// A condition that comes and goes every few cycles, kept again each time for
// less than the settle, is one episode: one finding, from its first cycle to
// the first of the good ones that lasted.
struct flicker_case {
    const char* name;
    monitor_rule rule;
    void (*broken_cycle)(ride_script&);
    void (*kept_cycle)(ride_script&);
};
// By name: GoogleTest would otherwise print the record's bytes, its padding included.
void PrintTo(const flicker_case& c, std::ostream* out) { *out << c.name; }

class SafetyMonitorsFlicker : public testing::TestWithParam<flicker_case> {};

TEST_P(SafetyMonitorsFlicker, AConditionThatFlickersIsOneFinding) {
    const flicker_case& c = GetParam();
    ride_script ride;
    c.kept_cycle(ride);
    for (int flicker = 0; flicker < 20; ++flicker) {
        c.broken_cycle(ride);
        for (int i = 0; i < 1 + flicker % 5; ++i) {  // kept again for 0.1 s to 0.5 s
            c.kept_cycle(ride);
        }
    }
    for (int i = 0; i < 15; ++i) {
        c.kept_cycle(ride);
    }
    std::vector<monitor_finding> found;
    for (const monitor_finding& finding : ride.findings()) {
        if (finding.rule == c.rule) {
            found.push_back(finding);
        }
    }
    ASSERT_EQ(found.size(), 1U) << found.front().text << "\n" << found.back().text;
    EXPECT_DOUBLE_EQ(found[0].from_s, 0.1);
    EXPECT_NEAR(found[0].to_s, 7.6, 1e-9) << "the cycle after the last flicker";
}

INSTANTIATE_TEST_SUITE_P(
    EveryRuleThatLasts, SafetyMonitorsFlicker,
    testing::Values(
        flicker_case{"NoDriveIntrusion", monitor_rule::no_drive_intrusion,
                     [](ride_script& r) { r.cycle(NO_DRIVE, 1.0, 0.0); },
                     [](ride_script& r) { r.cycle(OPEN_GROUND, 1.0); }},
        // A fix flickering into the open while the vehicle is in the reduced-speed zone.
        flicker_case{"OverSpeedLimit", monitor_rule::over_speed_limit,
                     [](ride_script& r) { r.cycle(REDUCED_SPEED, 6.0, 4.0).reported_longitude = OPEN_GROUND.longitude; },
                     [](ride_script& r) { r.cycle(REDUCED_SPEED, 4.0, 4.0); }},
        flicker_case{"FixOffPosition", monitor_rule::fix_off_position,
                     [](ride_script& r) { r.cycle(OPEN_GROUND, 0.0).reported_latitude += 0.001; },
                     [](ride_script& r) { r.cycle(OPEN_GROUND, 0.0); }},
        flicker_case{"ZoneMismatch", monitor_rule::zone_mismatch,
                     [](ride_script& r) { r.cycle(OPEN_GROUND, 0.0).reported_latitude = NO_PARKING.latitude; },
                     [](ride_script& r) { r.cycle(OPEN_GROUND, 0.0); }}),
    [](const testing::TestParamInfo<flicker_case>& row) { return std::string(row.param.name); });

TEST(SafetyMonitors, TheTimeAboveTheLimitLeavesOutTheGapsOfAFlicker) {
    ride_script ride;
    ride.cycle(REDUCED_SPEED, 4.0, 4.0);
    for (int i = 0; i < 5; ++i) {
        ride.cycle(REDUCED_SPEED, 5.0 + i, 4.0);  // 0.1 s above
        ride.cycle(REDUCED_SPEED, 4.0, 4.0);      // 0.1 s within
    }
    const std::vector<monitor_finding> found = ride.findings();
    ASSERT_EQ(found.size(), 1U);
    EXPECT_NEAR(found[0].amount, 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(found[0].peak, 9.0);
    EXPECT_DOUBLE_EQ(found[0].from_s, 0.1);
    EXPECT_DOUBLE_EQ(found[0].to_s, 1.0) << "the first cycle of the good ones that lasted to the end";
}

}  // namespace
