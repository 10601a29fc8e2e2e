// The generator: the same seed gives the same trips on any build (checked
// against trips written down once), trips stay on the street grid inside the
// fleet area, and what it writes reads back as the same trips.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <variant>

#include "fleet/trips/fleet_area.h"
#include "fleet/trips/iso_time.h"
#include "fleet/trips/trip_generator.h"
#include "fleet/trips/trip_reader.h"
#include "fleet/trips/trip_writer.h"

namespace {

using namespace fleet;

std::string first_points(const trip& made, size_t count) {
    std::string text = made.id;
    for (size_t i = 0; i < count && i < made.points.size(); ++i) {
        text += " " + format_time_ms(made.points[i].time_ms) + " " + std::to_string(made.points[i].latitude) + " " +
                std::to_string(made.points[i].longitude);
    }
    return text;
}

// Written down from this generator once; any change to the engine, the
// distributions or their arithmetic shows here first.
TEST(TripGenerator, GivesTheTripsWrittenDownForItsSeed) {
    const trip_generator generator(7);
    EXPECT_EQ(first_points(generator.make(1), 3),
              "trip-000001 2026-06-01T20:01:29Z 38.883391 -77.018727 2026-06-01T20:02:01.617Z 38.884289 -77.018727 "
              "2026-06-01T20:02:33.259Z 38.884289 -77.017573");
    EXPECT_EQ(generator.make(1).points.size(), 4U);
    // Trip N does not depend on the trips before it.
    EXPECT_EQ(first_points(trip_generator(7).make(200), 20), first_points(generator.make(200), 20));
    EXPECT_NE(first_points(trip_generator(8).make(1), 3), first_points(generator.make(1), 3));
}

TEST(TripGenerator, KeepsToTheStreetsInsideTheArea) {
    const trip_generator generator(3);
    for (uint64_t n = 1; n <= 300; ++n) {
        const trip made = generator.make(n);
        ASSERT_GE(made.points.size(), 2U);
        for (size_t i = 1; i < made.points.size(); ++i) {
            const trip_point& a = made.points[i - 1];
            const trip_point& b = made.points[i];
            ASSERT_TRUE(fleet_area().contains(b.latitude, b.longitude)) << made.id;
            ASSERT_GE(b.time_ms, a.time_ms) << made.id;
            // Along one street at a time: a step changes latitude or longitude, not both.
            ASSERT_TRUE(a.latitude == b.latitude || a.longitude == b.longitude) << made.id << " point " << i;
        }
    }
}

TEST(TripGenerator, WritesFilesThatReadBackAsTheSameTrips) {
    const trip_generator generator(5);
    for (const char* name : {"round.gpx", "round.csv"}) {
        const auto file = std::filesystem::path(testing::TempDir()) / name;
        {
            const auto writer = create_trip_file(file);
            for (uint64_t n = 1; n <= 20; ++n) {
                writer->write(generator.make(n));
            }
            writer->finish();
        }
        const auto reader = open_trip_file(file);
        for (uint64_t n = 1; n <= 20; ++n) {
            const auto item = reader->next();
            ASSERT_TRUE(item && std::holds_alternative<trip>(*item)) << name << " trip " << n;
            const trip& read = std::get<trip>(*item);
            const trip made = generator.make(n);
            ASSERT_EQ(read.id, made.id);
            ASSERT_EQ(read.points.size(), made.points.size());
            for (size_t i = 0; i < made.points.size(); ++i) {
                ASSERT_EQ(read.points[i].time_ms, made.points[i].time_ms);
                ASSERT_EQ(read.points[i].latitude, made.points[i].latitude) << name << " " << made.id;
                ASSERT_EQ(read.points[i].longitude, made.points[i].longitude);
            }
        }
        EXPECT_FALSE(reader->next());
        std::filesystem::remove(file);
    }
}

}  // namespace
