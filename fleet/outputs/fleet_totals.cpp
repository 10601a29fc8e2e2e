/*
 * Adds up the results of single trips into one fleet_totals, merges such totals, and turns them
 * into JSON and back. A ridden trip goes through four helpers, for times, locks, ending and
 * monitors, which raise the counters, fill the histograms and mark places in the layers of the map
 * grid. Merging is plain addition, so trips can be split over several totals and joined in any
 * order as long as the histograms have the same bins. A new counter has to be handled when a trip
 * is added, when totals are merged, and in both the JSON writer and reader, or it is lost on one
 * of these ways.
 */
#include "fleet/outputs/fleet_totals.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fleet/trips/fleet_area.h"
#include "sim/monitors/monitor_finding.h"

namespace fleet {

namespace {
constexpr int64_t MS_PER_MINUTE = 60000;
constexpr int64_t MS_PER_S = 1000;
// Taken from the rule itself instead of being spelled out here, so the comparison in add_monitors
// follows if the rule is renamed.
constexpr std::string_view LOCK_IN_NO_PARKING = vqsim::monitor_rule_name(vqsim::monitor_rule::lock_in_no_parking);
}  // namespace

// Needs a width other than zero and at least one bin.
void histogram::add(int64_t value) {
    // Floor division, so the bins below zero are as wide as the others.
    int64_t bin = (value - from) / width;
    if ((value - from) % width != 0 && value < from) {
        --bin;
    }
    // Values beyond either end go into the first or last bin instead of being dropped, so total()
    // equals the number of values added. With from 0, width 5 and 4 bins, the value 12 goes into
    // bin 2 and the value 99 into bin 3.
    counts[static_cast<size_t>(std::clamp<int64_t>(bin, 0, static_cast<int64_t>(counts.size()) - 1))] += 1;
}

uint64_t histogram::total() const {
    uint64_t sum = 0;
    for (const uint64_t count : counts) {
        sum += count;
    }
    return sum;
}

// Walks the bins from the lowest until they hold the wanted share, and returns the upper edge of
// that bin, so the answer is only as fine as the bin width. With from 0, width 5, counts 2, 6, 2
// and a share of 0.5, the running sum goes 2, then 8, which reaches 5 of 10, and the result is 10.
// Larger values clamped into the last bin are reported as that bin's upper edge.
int64_t histogram::quantile(double share) const {
    const uint64_t all = total();
    uint64_t below = 0;
    for (size_t bin = 0; bin < counts.size(); ++bin) {
        below += counts[bin];
        // Without the test for an empty histogram, 0 >= 0 would hold at the first bin; as it is,
        // an empty histogram falls through to the upper edge of the last bin.
        if (all > 0 && static_cast<double>(below) >= share * static_cast<double>(all)) {
            return from + static_cast<int64_t>(bin + 1) * width;
        }
    }
    return from + static_cast<int64_t>(counts.size()) * width;
}

// These names are also the keys of the layers in the JSON, for writing and for reading, so
// changing one makes stored totals unreadable.
const char* map_layer_name(map_layer layer) {
    switch (layer) {
        case map_layer::refused_no_parking: return "refused_no_parking";
        case map_layer::refused_too_fast: return "refused_too_fast";
        case map_layer::stopped: return "stopped";
        case map_layer::time_lost_ms: return "time_lost_ms";
        case map_layer::locked: return "locked";
        case map_layer::locked_in_no_parking: return "locked_in_no_parking";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

// Every layer gets its full size here, because add, the merge and map_from index the cells without
// growing them.
place_grid::place_grid() {
    for (auto& layer : layers) {
        layer.assign(COLUMNS * ROWS, 0);
    }
}

bool place_grid::add(map_layer layer, const place& where, int64_t amount) {
    const area_bounds& area = fleet_area();
    // This has to come before the cell is computed: a place west or south of the area would give a
    // negative number, which cannot be converted to size_t.
    if (!area.contains(where.latitude, where.longitude)) {
        return false;
    }
    // Scales the longitude to a share of the area's width and then to a column. A place exactly on
    // the east edge would give COLUMNS, one past the end, so it is pulled back into the last
    // column; the row does the same at the north edge.
    const auto column = std::min(
        COLUMNS - 1, static_cast<size_t>((where.longitude - area.west) / (area.east - area.west) * COLUMNS));
    const auto row =
        std::min(ROWS - 1, static_cast<size_t>((where.latitude - area.south) / (area.north - area.south) * ROWS));
    // Cells are stored row by row, with row 0 in the south and column 0 in the west. The JSON
    // reader and writer use the same layout.
    layers[static_cast<size_t>(layer)][row * COLUMNS + column] += amount;
    return true;
}

namespace {

// Counts a place into a layer of the map, or as outside the map.
void count_on_map(fleet_totals& t, map_layer layer, const place& where, int64_t amount) {
    if (!t.map.add(layer, where, amount)) {
        // Counts places, not amounts: a stretch with 4000 ms lost outside the area raises this by
        // 1.
        ++t.places_outside_map;
    }
}

void add_times_and_distances(fleet_totals& t, const trip_result& result) {
    t.recorded_ms += result.recorded_ms;
    t.simulated_ms += result.simulated_ms;
    t.recorded_cm += result.recorded_cm;
    t.simulated_cm += result.simulated_cm;
    for (size_t zone = 0; zone < hostkit::ZONE_COUNT; ++zone) {
        t.recorded_zone_ms[zone] += result.recorded_zone_ms[zone];
        t.recorded_zone_cm[zone] += result.recorded_zone_cm[zone];
        t.simulated_zone_ms[zone] += result.simulated_zone_ms[zone];
        t.simulated_zone_cm[zone] += result.simulated_zone_cm[zone];
        // A trip counts once in each zone where it spent simulated time, so the sum over the zones
        // can exceed the number of trips.
        t.trips_in_zone[zone] += result.simulated_zone_ms[zone] > 0 ? 1U : 0U;
    }
    // Whole minutes, rounded down: 179999 ms is counted as 2 minutes.
    t.recorded_minutes.add(result.recorded_ms / MS_PER_MINUTE);
    t.simulated_minutes.add(result.simulated_ms / MS_PER_MINUTE);
}

void add_locks_and_refusals(fleet_totals& t, const trip_result& result) {
    t.final_locks[static_cast<size_t>(result.final_lock)] += 1;
    // The final refusal is read only when the trip's last lock was refused, so the final_refusals
    // add up to the refused entry of final_locks.
    if (result.final_lock == lock_result::refused) {
        t.final_refusals[static_cast<size_t>(result.final_refusal)] += 1;
    }
    if (result.final_lock == lock_result::locked) {
        count_on_map(t, map_layer::locked, result.final_place, 1);
    }
    // Here every refusal during the trip counts, so one trip can add several, while it adds at
    // most one to final_refusals.
    for (const refusal& r : result.refusals) {
        t.refusals[static_cast<size_t>(r.kind)] += 1;
        // Refusals of the kind other are in the counts but have no layer on the map.
        if (r.kind != refusal_kind::other) {
            const map_layer layer =
                r.kind == refusal_kind::no_parking ? map_layer::refused_no_parking : map_layer::refused_too_fast;
            count_on_map(t, layer, r.where, 1);
        }
    }
}

// A trip ends stopped in the no-drive zone, or finished (the controller ran to
// the lock press), or neither; only finished trips count their time lost.
void add_ending(fleet_totals& t, const trip_result& result) {
    if (result.stopped) {
        ++t.trips_stopped;
        count_on_map(t, map_layer::stopped, result.stopped_at, 1);
        // Returning here keeps a stopped trip out of the finished sums, where its shortened ride
        // would pass for time saved.
        return;
    }
    if (result.controller != controller_end::ok || result.final_lock == lock_result::not_pressed) {
        return;
    }
    ++t.finished_trips;
    t.finished_recorded_ms += result.recorded_ms;
    t.finished_simulated_ms += result.simulated_ms;
    // Negative when the simulated trip was quicker than the recorded one. The division cuts
    // towards zero, so 1500 ms gives 1 s and -1500 ms gives -1 s.
    t.time_lost_s.add((result.simulated_ms - result.recorded_ms) / MS_PER_S);
    for (const time_lost_at& stretch : result.time_lost) {
        // Only losses are drawn. Stretches where time was gained are left out, so the sum of this
        // layer can be larger than the trips' net difference.
        if (stretch.lost_ms > 0) {
            count_on_map(t, map_layer::time_lost_ms, stretch.where, stretch.lost_ms);
        }
    }
}

void add_monitors(fleet_totals& t, const trip_result& result) {
    // Trips without monitor data are not counted as trips without findings; trips_with_monitors is
    // the number to compare the monitors' trips with.
    if (!result.monitors_available) {
        return;
    }
    ++t.trips_with_monitors;
    for (const monitor_findings& monitor : result.monitors) {
        // The entry is created even when the count is 0, so a monitor that ran and found nothing
        // still appears in the totals.
        monitor_totals& totals = t.monitors[monitor.monitor];
        totals.trips += monitor.count > 0 ? 1 : 0;
        totals.findings += monitor.count;
        // Only the place of the first finding is marked, however many the monitor reports for the
        // trip.
        if (monitor.monitor == LOCK_IN_NO_PARKING && monitor.count > 0) {
            count_on_map(t, map_layer::locked_in_no_parking, monitor.first_where, 1);
        }
    }
}

}  // namespace

// Both overloads for single trips raise trips_read, which keeps it equal to ridden plus skipped. A
// trip whose controller failed still adds its times, locks and monitor findings; add_ending leaves
// it out of the finished trips.
void fleet_totals::add(const trip_result& result) {
    ++trips_read;
    ++trips_ridden;
    if (result.controller != controller_end::ok) {
        ++controller_failures;
    }
    add_times_and_distances(*this, result);
    add_locks_and_refusals(*this, result);
    add_ending(*this, result);
    add_monitors(*this, result);
}

void fleet_totals::add_skipped() {
    ++trips_read;
    ++trips_skipped;
}

// Adds totals field by field. Both sides need histograms with the same start, width and number of
// bins, because the bins are added by index.
void fleet_totals::add(const fleet_totals& other) {
    trips_read += other.trips_read;
    trips_ridden += other.trips_ridden;
    trips_skipped += other.trips_skipped;
    controller_failures += other.controller_failures;
    trips_stopped += other.trips_stopped;
    places_outside_map += other.places_outside_map;
    recorded_ms += other.recorded_ms;
    simulated_ms += other.simulated_ms;
    recorded_cm += other.recorded_cm;
    simulated_cm += other.simulated_cm;
    finished_trips += other.finished_trips;
    finished_recorded_ms += other.finished_recorded_ms;
    finished_simulated_ms += other.finished_simulated_ms;
    for (size_t zone = 0; zone < hostkit::ZONE_COUNT; ++zone) {
        recorded_zone_ms[zone] += other.recorded_zone_ms[zone];
        recorded_zone_cm[zone] += other.recorded_zone_cm[zone];
        simulated_zone_ms[zone] += other.simulated_zone_ms[zone];
        simulated_zone_cm[zone] += other.simulated_zone_cm[zone];
        trips_in_zone[zone] += other.trips_in_zone[zone];
    }
    for (size_t i = 0; i < final_locks.size(); ++i) {
        final_locks[i] += other.final_locks[i];
    }
    // One loop serves both arrays, so final_refusals must have as many entries as refusals.
    for (size_t i = 0; i < refusals.size(); ++i) {
        final_refusals[i] += other.final_refusals[i];
        refusals[i] += other.refusals[i];
    }
    for (auto [mine, theirs] : {std::pair{&recorded_minutes, &other.recorded_minutes},
                                std::pair{&simulated_minutes, &other.simulated_minutes},
                                std::pair{&time_lost_s, &other.time_lost_s}}) {
        for (size_t bin = 0; bin < mine->counts.size(); ++bin) {
            mine->counts[bin] += theirs->counts[bin];
        }
    }
    for (size_t layer = 0; layer < MAP_LAYERS; ++layer) {
        for (size_t cell = 0; cell < map.layers[layer].size(); ++cell) {
            map.layers[layer][cell] += other.map.layers[layer][cell];
        }
    }
    trips_with_monitors += other.trips_with_monitors;
    for (const auto& [name, theirs] : other.monitors) {
        // A monitor known only to the other side starts here from zero.
        monitor_totals& mine = monitors[name];
        mine.trips += theirs.trips;
        mine.findings += theirs.findings;
    }
}

uint64_t fleet_totals::findings_total() const {
    uint64_t findings = 0;
    for (const auto& [name, totals] : monitors) {
        findings += totals.findings;
    }
    return findings;
}

// ---- fleet.json ----

namespace {

// The entries are written in index order without names, so reordering the zones or the lock and
// refusal enumerators changes what stored numbers mean.
template <class Array>
nlohmann::json array_json(const Array& values) {
    return nlohmann::json(std::vector<typename Array::value_type>(values.begin(), values.end()));
}

// The size is checked before anything is copied, so an array of the wrong length leaves the values
// untouched. A missing key throws the library's own exception, which totals_from_json converts.
template <class Array>
void array_from(const nlohmann::json& json, const char* key, Array& values) {
    const auto read = json.at(key).get<std::vector<typename Array::value_type>>();
    if (read.size() != values.size()) {
        throw std::runtime_error(std::string(key) + " has the wrong number of entries");
    }
    std::ranges::copy(read, values.begin());
}

}  // namespace

nlohmann::json totals_to_json(const fleet_totals& t) {
    nlohmann::json json;
    json["trips_read"] = t.trips_read;
    json["trips_ridden"] = t.trips_ridden;
    json["trips_skipped"] = t.trips_skipped;
    json["controller_failures"] = t.controller_failures;
    json["trips_stopped"] = t.trips_stopped;
    json["places_outside_map"] = t.places_outside_map;
    json["recorded_ms"] = t.recorded_ms;
    json["simulated_ms"] = t.simulated_ms;
    json["recorded_cm"] = t.recorded_cm;
    json["simulated_cm"] = t.simulated_cm;
    json["finished_trips"] = t.finished_trips;
    json["finished_recorded_ms"] = t.finished_recorded_ms;
    json["finished_simulated_ms"] = t.finished_simulated_ms;
    json["recorded_zone_ms"] = array_json(t.recorded_zone_ms);
    json["recorded_zone_cm"] = array_json(t.recorded_zone_cm);
    json["simulated_zone_ms"] = array_json(t.simulated_zone_ms);
    json["simulated_zone_cm"] = array_json(t.simulated_zone_cm);
    json["trips_in_zone"] = array_json(t.trips_in_zone);
    json["final_locks"] = array_json(t.final_locks);
    json["final_refusals"] = array_json(t.final_refusals);
    json["refusals"] = array_json(t.refusals);
    // Only the counts are stored, not the start or width of the bins, so changing those silently
    // shifts the meaning of older totals unless the number of bins changes too.
    json["recorded_minutes"] = t.recorded_minutes.counts;
    json["simulated_minutes"] = t.simulated_minutes.counts;
    json["time_lost_s"] = t.time_lost_s.counts;
    // The grid is sparse: [column, row, amount] for each cell that is not zero.
    nlohmann::json map = nlohmann::json::object();
    for (size_t layer = 0; layer < MAP_LAYERS; ++layer) {
        nlohmann::json cells = nlohmann::json::array();
        for (size_t cell = 0; cell < t.map.layers[layer].size(); ++cell) {
            if (const int64_t amount = t.map.layers[layer][cell]; amount != 0) {
                // Reverses the cell index: with C columns, cell 2 * C + 5 becomes column 5, row 2.
                cells.push_back({cell % place_grid::COLUMNS, cell / place_grid::COLUMNS, amount});
            }
        }
        // A layer with no amounts is still written, as an empty array, because map_from requires a
        // key for each layer.
        map[map_layer_name(static_cast<map_layer>(layer))] = cells;
    }
    json["map"] = map;
    json["trips_with_monitors"] = t.trips_with_monitors;
    nlohmann::json monitors = nlohmann::json::object();
    for (const auto& [name, totals] : t.monitors) {
        monitors[name] = {{"trips", totals.trips}, {"findings", totals.findings}};
    }
    json["monitors"] = monitors;
    return json;
}

namespace {

void counts_from(const nlohmann::json& json, fleet_totals& t) {
    t.trips_read = json.at("trips_read").get<uint64_t>();
    t.trips_ridden = json.at("trips_ridden").get<uint64_t>();
    t.trips_skipped = json.at("trips_skipped").get<uint64_t>();
    t.controller_failures = json.at("controller_failures").get<uint64_t>();
    t.trips_stopped = json.at("trips_stopped").get<uint64_t>();
    t.places_outside_map = json.at("places_outside_map").get<uint64_t>();
    t.recorded_ms = json.at("recorded_ms").get<int64_t>();
    t.simulated_ms = json.at("simulated_ms").get<int64_t>();
    t.recorded_cm = json.at("recorded_cm").get<int64_t>();
    t.simulated_cm = json.at("simulated_cm").get<int64_t>();
    t.finished_trips = json.at("finished_trips").get<int64_t>();
    t.finished_recorded_ms = json.at("finished_recorded_ms").get<int64_t>();
    t.finished_simulated_ms = json.at("finished_simulated_ms").get<int64_t>();
}

void arrays_from(const nlohmann::json& json, fleet_totals& t) {
    array_from(json, "recorded_zone_ms", t.recorded_zone_ms);
    array_from(json, "recorded_zone_cm", t.recorded_zone_cm);
    array_from(json, "simulated_zone_ms", t.simulated_zone_ms);
    array_from(json, "simulated_zone_cm", t.simulated_zone_cm);
    array_from(json, "trips_in_zone", t.trips_in_zone);
    array_from(json, "final_locks", t.final_locks);
    array_from(json, "final_refusals", t.final_refusals);
    array_from(json, "refusals", t.refusals);
}

void histograms_from(const nlohmann::json& json, fleet_totals& t) {
    for (auto [key, histogram] : {std::pair{"recorded_minutes", &t.recorded_minutes},
                                  std::pair{"simulated_minutes", &t.simulated_minutes},
                                  std::pair{"time_lost_s", &t.time_lost_s}}) {
        const auto counts = json.at(key).get<std::vector<uint64_t>>();
        // The bin counts must match the histogram built by this program, since merging and
        // quantile rely on its size.
        if (counts.size() != histogram->counts.size()) {
            throw std::runtime_error(std::string(key) + " has the wrong number of bins");
        }
        histogram->counts = counts;
    }
}

// Expects a freshly built grid: cells not listed keep what they hold, which is zero there. If a
// cell is listed twice, the later amount replaces the earlier one.
void map_from(const nlohmann::json& json, place_grid& map) {
    for (size_t layer = 0; layer < MAP_LAYERS; ++layer) {
        for (const auto& cell : json.at(map_layer_name(static_cast<map_layer>(layer)))) {
            const auto column = cell.at(0).get<size_t>();
            const auto row = cell.at(1).get<size_t>();
            // Checked separately for column and row, because too large a column could otherwise
            // land unnoticed in a later row.
            if (column >= place_grid::COLUMNS || row >= place_grid::ROWS) {
                throw std::runtime_error("a map cell outside the grid");
            }
            map.layers[layer][row * place_grid::COLUMNS + column] = cell.at(2).get<int64_t>();
        }
    }
}

void monitors_from(const nlohmann::json& json, fleet_totals& t) {
    t.trips_with_monitors = json.at("trips_with_monitors").get<uint64_t>();
    for (const auto& [name, totals] : json.at("monitors").items()) {
        // The braces fill monitor_totals by position, trips first and then findings.
        t.monitors[name] = {totals.at("trips").get<uint64_t>(), totals.at("findings").get<uint64_t>()};
    }
}

}  // namespace

// Fills a local object, so a caller never gets half-read totals. Callers need to catch only
// std::runtime_error: the JSON library's exceptions for missing keys or wrong types are converted,
// and the size and range errors already have that type. Unknown extra keys at the top level are
// ignored.
fleet_totals totals_from_json(const nlohmann::json& json) {
    fleet_totals t;
    try {
        counts_from(json, t);
        arrays_from(json, t);
        histograms_from(json, t);
        map_from(json.at("map"), t.map);
        monitors_from(json, t);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(e.what());
    }
    return t;
}

}  // namespace fleet
