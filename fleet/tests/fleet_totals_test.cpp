// The fleet totals: shards' totals added (through fleet.json, as merge reads
// them) are the totals of the whole, and the bins put values where a reader
// of the report expects them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fleet/outputs/fleet_totals.h"

namespace {

using namespace fleet;

// Derives trip results from an index alone, so the same forty can be fed both to one total and to
// three partial ones, which are written to JSON, parsed back and summed. Remainders by 3, 4, 5, 7
// and 2 vary the delay, zone, refusal, stop and monitor count separately. The other tests feed in
// malformed JSON and single values at the bin edges.
trip_result sample_result(uint64_t index) {
    trip_result r;
    r.index = index;
    r.trip_id = "t" + std::to_string(index);
    r.recorded_ms = 300000 + static_cast<int64_t>(index) * 61000;
    r.simulated_ms = r.recorded_ms + static_cast<int64_t>(index % 3) * 17000 - 5000;
    r.recorded_cm = r.simulated_cm = 100000;
    r.simulated_zone_ms[index % 4] = r.simulated_ms;
    r.final_lock = index % 5 == 0 ? lock_result::refused : lock_result::locked;
    r.final_refusal = refusal_kind::no_parking;
    r.final_place = {38.8890, -77.0200 + 0.001 * static_cast<double>(index)};
    if (index % 5 == 0) {
        r.refusals.push_back({refusal_kind::no_parking, r.simulated_ms, r.final_place, hostkit::zone::no_parking});
    }
    r.stopped = index % 7 == 0;
    r.stopped_at = {38.895, -77.036};
    r.time_lost.push_back({{38.88, -77.02}, 1500});
    r.monitors_available = true;
    r.monitors.push_back({"over-speed-limit", index % 2, 0, {}, ""});
    return r;
}

TEST(FleetTotals, OfShardsAddUpToTheWholeThroughTheirJson) {
    fleet_totals whole;
    fleet_totals shards[3];
    for (uint64_t index = 0; index < 40; ++index) {
        whole.add(sample_result(index));
        shards[index % 3].add(sample_result(index));
    }
    whole.add_skipped();
    shards[1].add_skipped();
    fleet_totals merged;
    for (const fleet_totals& shard : shards) {
        merged.add(totals_from_json(nlohmann::json::parse(totals_to_json(shard).dump())));
    }
    // Compared as text, so even a sum that differs in its last digit fails.
    EXPECT_EQ(totals_to_json(merged).dump(), totals_to_json(whole).dump());
    // A skipped trip also counts as read: 40 added plus 1 skipped.
    EXPECT_EQ(whole.trips_read, 41U);
    EXPECT_EQ(whole.trips_skipped, 1U);
    // Odd indexes carry a count of 1 and even ones 0, so 20 of the 40 trips count here.
    EXPECT_EQ(whole.monitors.at("over-speed-limit").trips, 20U);
}

TEST(FleetTotals, JsonThatIsNotTotalsIsRefusedWithTheReason) {
    nlohmann::json json = totals_to_json(fleet_totals{});
    json["time_lost_s"] = nlohmann::json::array({1, 2});
    // nlohmann's own exceptions do not derive from std::runtime_error, so one let through
    // unconverted fails here.
    EXPECT_THROW(totals_from_json(json), std::runtime_error);
    EXPECT_THROW(totals_from_json(nlohmann::json::object()), std::runtime_error);
}

TEST(Histogram, PutsValuesInFloorBinsWithTheEndsOpen) {
    // The bins start at -60, are 15 wide and number 45: -1 falls in 59 / 15 = 3, and 600 in 660 /
    // 15 = 44, the last, which also takes 9999.
    histogram lost(-60, 15, 45);
    const struct {
        int64_t value;
        size_t bin;
    } cases[] = {{-61, 0}, {-60, 0}, {-46, 0}, {-45, 1}, {-1, 3}, {0, 4}, {14, 4}, {15, 5}, {599, 43}, {600, 44}, {9999, 44}};
    for (const auto& c : cases) {
        histogram one = lost;
        one.add(c.value);
        EXPECT_EQ(one.counts[c.bin], 1U) << c.value;
    }
}

}  // namespace
