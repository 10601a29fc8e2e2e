// The fleet's answers gathered over every trip: counts, sums, fixed-bin
// distributions and a grid of places over the fleet area. Everything is an
// integer, so the totals of shards add up to exactly the totals of one run
// whatever the order; fleet.json keeps them for merge and the report.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "fleet/ride/trip_result.h"
#include "fleet/trips/trip.h"

namespace fleet {

// Counts in bins of `width` from `from`; the first and last bins also take
// everything below and above.
struct histogram {
    int64_t from = 0;
    int64_t width = 1;
    std::vector<uint64_t> counts;
    histogram(int64_t from_value, int64_t bin_width, size_t bins) : from(from_value), width(bin_width), counts(bins) {}
    void add(int64_t value);
    [[nodiscard]] uint64_t total() const;
    // The value below which `share` of the counts fall, to the bin's upper edge.
    [[nodiscard]] int64_t quantile(double share) const;
};

// What each grid cell of the map counts.
// locked_in_no_parking: where the monitor saw a lock accepted inside the no-parking zone (a wrong fix).
enum class map_layer : uint8_t { refused_no_parking, refused_too_fast, stopped, time_lost_ms, locked, locked_in_no_parking };
constexpr size_t MAP_LAYERS = 6;
const char* map_layer_name(map_layer layer);

struct place_grid {
    // Cells of about 100 by 110 m: a block or so of a city's streets.
    static constexpr size_t COLUMNS = 50;  // west to east over the fleet area
    static constexpr size_t ROWS = 35;     // south to north
    std::array<std::vector<int64_t>, MAP_LAYERS> layers;
    place_grid();
    // Adds to the cell of `where`; false (and nothing added) outside the fleet area.
    bool add(map_layer layer, const place& where, int64_t amount);
    [[nodiscard]] int64_t at(map_layer layer, size_t column, size_t row) const {
        return layers[static_cast<size_t>(layer)][row * COLUMNS + column];
    }
};

struct monitor_totals {
    uint64_t trips = 0;     // trips with at least one finding
    uint64_t findings = 0;
};

struct fleet_totals {
    uint64_t trips_read = 0;   // every trip of this run's share of the input, skipped ones included
    uint64_t trips_ridden = 0;
    uint64_t trips_skipped = 0;
    uint64_t controller_failures = 0;  // trips whose controller crashed, hung or broke the host contract
    uint64_t trips_stopped = 0;        // held still in the no-drive zone until the rider gave up
    uint64_t places_outside_map = 0;   // refusals, stops, locks or stretches outside the fleet area

    int64_t recorded_ms = 0, simulated_ms = 0, recorded_cm = 0, simulated_cm = 0;
    // Over the trips that reached their end: simulated minus recorded time.
    int64_t finished_trips = 0, finished_recorded_ms = 0, finished_simulated_ms = 0;
    std::array<int64_t, hostkit::ZONE_COUNT> recorded_zone_ms{}, recorded_zone_cm{};
    std::array<int64_t, hostkit::ZONE_COUNT> simulated_zone_ms{}, simulated_zone_cm{};
    std::array<uint64_t, hostkit::ZONE_COUNT> trips_in_zone{};  // trips that spent simulated time there

    std::array<uint64_t, 4> final_locks{};    // by lock_result
    std::array<uint64_t, 3> final_refusals{};  // by refusal_kind, for refused final locks
    std::array<uint64_t, 3> refusals{};        // every refusal, by refusal_kind

    histogram recorded_minutes{0, 1, 61};      // trip lengths, 1-minute bins, 60 and over last
    histogram simulated_minutes{0, 1, 61};
    histogram time_lost_s{-60, 15, 45};        // finished trips, 15-second bins from under -45 s to 600 s and over

    place_grid map;

    uint64_t trips_with_monitors = 0;  // rides whose monitors reported (0: monitors not available)
    std::map<std::string, monitor_totals> monitors;

    void add(const trip_result& result);
    void add_skipped();
    void add(const fleet_totals& other);
    [[nodiscard]] uint64_t findings_total() const;
};

nlohmann::json totals_to_json(const fleet_totals& totals);
// Throws std::runtime_error (with what is wrong) when the JSON is not totals.
fleet_totals totals_from_json(const nlohmann::json& json);

}  // namespace fleet
