// Trips ridden through the real controller, each made for one answer the
// fleet asks of it: parking refused at the end, a rider stopped in the
// no-drive zone, time added by the reduced-speed zone, a recorded pause
// kept, and a controller that breaks the host contract reported in the trip's row.
#include <gtest/gtest.h>

#include "fleet/ride/trip_ride.h"
#include "hostkit/controller_library.h"
#include "hostkit/vehicle_facts.h"
#include "sim/ride/vehicle.h"

namespace {

using namespace fleet;
using hostkit::zone;

struct waypoint {
    double after_s;
    double latitude, longitude;
};

trip make_trip(std::initializer_list<waypoint> points) {
    trip made{.id = "test", .source = {"test.csv", 2}, .points = {}};
    constexpr int64_t START_MS = 1780297200000;
    for (const waypoint& p : points) {
        made.points.push_back({START_MS + static_cast<int64_t>(p.after_s * 1000), p.latitude, p.longitude});
    }
    return made;
}

double metres(double lat1, double lon1, double lat2, double lon2) {
    return vqsim::ground_distance_m({lat1, lon1}, {lat2, lon2});
}

class TripRide : public testing::Test {
protected:
    static void SetUpTestSuite() { instance_ = new hostkit::controller_library(hostkit::default_library_path()); }
    static void TearDownTestSuite() {
        delete instance_;
        instance_ = nullptr;
    }
    static trip_result ride(const trip& recorded) { return ride_trip(recorded, 0, *instance_); }
    static hostkit::controller_library* instance_;
};
hostkit::controller_library* TripRide::instance_ = nullptr;

TEST_F(TripRide, EndingInTheNoParkingZoneIsRefusedThere) {
    const trip recorded = make_trip({{0, 38.8840, -77.0200}, {170, 38.8900, -77.0200}});
    const trip_result result = ride(recorded);
    EXPECT_EQ(result.controller, controller_end::ok);
    EXPECT_EQ(result.final_lock, lock_result::refused);
    EXPECT_EQ(result.final_refusal, refusal_kind::no_parking);
    EXPECT_EQ(result.final_zone, zone::no_parking);
    ASSERT_EQ(result.refusals.size(), 1U);
    EXPECT_EQ(result.refusals[0].kind, refusal_kind::no_parking);
    EXPECT_NEAR(result.refusals[0].where.latitude, 38.8900, 1e-5);
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(result.simulated_cm, result.recorded_cm);
}

TEST_F(TripRide, IntoTheNoDriveZoneTheRiderIsStoppedAndLocksThere) {
    const trip recorded = make_trip({{0, 38.8960, -77.0450}, {330, 38.8960, -77.0300}});
    const trip_result result = ride(recorded);
    ASSERT_TRUE(result.stopped);
    EXPECT_EQ(hostkit::zone_at(result.stopped_at.latitude, result.stopped_at.longitude), zone::no_drive);
    EXPECT_LT(result.simulated_cm, result.recorded_cm / 2);
    EXPECT_EQ(result.final_lock, lock_result::locked);
    EXPECT_EQ(result.final_zone, zone::no_drive);
    // Ground covered inside before the controller brought it to a halt, above the zone's limit of 0
    // while it slowed: both monitors say so, once, and no other does.
    EXPECT_GT(result.simulated_zone_cm[hostkit::zone_index(zone::no_drive)], 0);
    ASSERT_TRUE(result.monitors_available);
    for (const monitor_findings& monitor : result.monitors) {
        const bool expected = monitor.monitor == "no-drive-intrusion" || monitor.monitor == "over-speed-limit";
        EXPECT_EQ(monitor.count, expected ? 1U : 0U) << monitor.monitor;
        if (monitor.count > 0) {
            EXPECT_EQ(hostkit::zone_at(monitor.first_where.latitude, monitor.first_where.longitude), zone::no_drive);
        }
    }
}

TEST_F(TripRide, TheReducedSpeedZoneAddsTimeAndOnlyThere) {
    // 4 m/s all the way, inside the zone, where the controller allows 4 mph (1.8 m/s).
    const double length_m = metres(38.8800, -77.0450, 38.8800, -77.0380);
    const trip recorded = make_trip({{0, 38.8800, -77.0450}, {length_m / 4.0, 38.8800, -77.0380}});
    const trip_result result = ride(recorded);
    const double limit_m_s = hostkit::speed_limit(zone::reduced_speed) * vqsim::metres_per_second("mph");
    const auto in_zone_ms = static_cast<double>(result.simulated_zone_ms[hostkit::zone_index(zone::reduced_speed)]);
    EXPECT_GT(in_zone_ms, length_m / limit_m_s * 1000.0);
    EXPECT_LT(in_zone_ms, length_m / limit_m_s * 1000.0 + 20000.0);  // the ramps at the start and the end
    EXPECT_EQ(result.final_lock, lock_result::locked);
    EXPECT_GT(result.simulated_ms, result.recorded_ms * 2);
}

TEST_F(TripRide, APauseIsHeldWhereItWasRecorded) {
    // 2 m/s east, half a minute standing at the middle, 2 m/s on: no zone on the way.
    const double half_m = metres(38.8750, -77.0200, 38.8750, -77.0150);
    const trip recorded = make_trip({{0, 38.8750, -77.0200},
                                     {half_m / 2.0, 38.8750, -77.0150},
                                     {half_m / 2.0 + 30.0, 38.8750, -77.0150},
                                     {half_m + 30.0, 38.8750, -77.0100}});
    const trip_result result = ride(recorded);
    EXPECT_EQ(result.final_lock, lock_result::locked);
    for (const zone other : {zone::no_drive, zone::no_parking, zone::reduced_speed}) {
        EXPECT_EQ(result.simulated_zone_ms[hostkit::zone_index(other)], 0);
    }
    EXPECT_EQ(result.refusals.size(), 0U);
    // The pause plus the ramps up and down twice, not much more.
    EXPECT_GT(result.simulated_ms, result.recorded_ms);
    EXPECT_LT(result.simulated_ms, result.recorded_ms + 40000);
    // The stretch of the wait itself is no time lost: the rider waited as long as the recording.
    ASSERT_EQ(result.time_lost.size(), 3U);
    EXPECT_NEAR(static_cast<double>(result.time_lost[1].lost_ms), 0.0, 100.0);
}

TEST(TripRideFailures, AControllerThatBreaksTheContractIsReportedInTheRow) {
    hostkit::controller_library broken(VQ_FAKE_UNUSED_SLOT);
    const trip recorded = make_trip({{0, 38.8750, -77.0200}, {100, 38.8750, -77.0150}});
    const trip_result result = ride_trip(recorded, 0, broken);
    EXPECT_EQ(result.controller, controller_end::unused_slot);
    EXPECT_NE(result.controller_detail.find("unused slot"), std::string::npos) << result.controller_detail;
    EXPECT_EQ(result.final_lock, lock_result::not_pressed);
}

}  // namespace
