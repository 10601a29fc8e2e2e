/*
 * Turns the totals into a fixed-width text table, section by section: recorded against simulated
 * time and distance, the same by zone, then how the trips ended and what the monitors found.
 * summary_table owns one string, and each section appends to it through its own back inserter. The
 * integer totals become doubles in larger units only for printing, so rounding does not reach the
 * sums.
 */
#include "fleet/outputs/summary_table.h"

#include <iterator>

#include <fmt/format.h>

namespace fleet {

namespace {

constexpr double MS_PER_HOUR = 3600000.0;
constexpr double MS_PER_MINUTE = 60000.0;
constexpr double CM_PER_KM = 100000.0;

// A percentage, with 0 for an empty whole in place of a division by zero. 1 of 8 gives 12.5.
double share_pct(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

// The signed change in the wanted unit, then as a share of the recorded value. With 3600000 ms
// recorded, 4500000 ms simulated and an hour as per_unit, the change is 900000 / 3600000, so the
// text is "+0.25 (+25.0%)". With nothing recorded there is no base for a percentage, and the
// change stands alone.
std::string added(int64_t simulated, int64_t recorded, double per_unit) {
    const double change = static_cast<double>(simulated - recorded) / per_unit;
    if (recorded == 0) {
        return fmt::format("{:+.2f}", change);
    }
    return fmt::format("{:+.2f} ({:+.1f}%)", change,
                       static_cast<double>(simulated - recorded) * 100.0 / static_cast<double>(recorded));
}

// Time and distance over all trips ridden, recorded and simulated.
void append_totals(std::string& text, const fleet_totals& t) {
    auto out = std::back_inserter(text);
    const auto ridden = static_cast<double>(t.trips_ridden);
    fmt::format_to(out, "{:<22}{:>14}{:>14}  {}\n", "", "recorded", "simulated", "added by the controller");
    fmt::format_to(out, "{:<22}{:>14.2f}{:>14.2f}  {}\n", "time (h)", static_cast<double>(t.recorded_ms) / MS_PER_HOUR,
                   static_cast<double>(t.simulated_ms) / MS_PER_HOUR, added(t.simulated_ms, t.recorded_ms, MS_PER_HOUR));
    fmt::format_to(out, "{:<22}{:>14.2f}{:>14.2f}  {}\n", "distance (km)", static_cast<double>(t.recorded_cm) / CM_PER_KM,
                   static_cast<double>(t.simulated_cm) / CM_PER_KM, added(t.simulated_cm, t.recorded_cm, CM_PER_KM));
    fmt::format_to(out, "{:<22}{:>14.1f}{:>14.1f}\n", "mean trip (min)",
                   static_cast<double>(t.recorded_ms) / MS_PER_MINUTE / ridden,
                   static_cast<double>(t.simulated_ms) / MS_PER_MINUTE / ridden);
    // quantile gives the upper edge of a 1-minute bin rather than an exact median, hence "under":
    // a median of 12 min 20 s reads "under 13". The inner format makes a single string, so that
    // the column width aligns the words and the number together.
    fmt::format_to(out, "{:<22}{:>14}{:>14}\n", "median trip (min)",
                   fmt::format("under {}", t.recorded_minutes.quantile(0.5)),
                   fmt::format("under {}", t.simulated_minutes.quantile(0.5)));
    // Only trips that reached their end are compared here, and the check also guards the division
    // of the mean. 3 finished trips that took 30000 ms longer in sum give a mean of +10.0 s.
    if (t.finished_trips > 0) {
        fmt::format_to(out, "{:<22}{:>14}{:>14}  mean {:+.1f} s a trip, 90% under {} s\n", "time lost, finished", "",
                       "", static_cast<double>(t.finished_simulated_ms - t.finished_recorded_ms) / 1000.0 /
                               static_cast<double>(t.finished_trips),
                       t.time_lost_s.quantile(0.9));
    }
}

// The same by zone.
void append_zones(std::string& text, const fleet_totals& t) {
    auto out = std::back_inserter(text);
    fmt::format_to(out, "\n{:<15}{:>8}{:>16}{:>17}{:>22}{:>15}{:>16}\n", "zone", "trips", "recorded (min)",
                   "simulated (min)", "added (min)", "recorded (km)", "simulated (km)");
    // The trips column counts trips with simulated time in the zone, so a zone can show recorded
    // minutes beside 0 trips.
    for (const hostkit::zone zone : hostkit::ZONES) {
        const size_t z = hostkit::zone_index(zone);
        fmt::format_to(out, "{:<15}{:>8}{:>16.1f}{:>17.1f}{:>22}{:>15.2f}{:>16.2f}\n", hostkit::zone_name(zone),
                       t.trips_in_zone[z], static_cast<double>(t.recorded_zone_ms[z]) / MS_PER_MINUTE,
                       static_cast<double>(t.simulated_zone_ms[z]) / MS_PER_MINUTE,
                       added(t.simulated_zone_ms[z], t.recorded_zone_ms[z], MS_PER_MINUTE),
                       static_cast<double>(t.recorded_zone_cm[z]) / CM_PER_KM,
                       static_cast<double>(t.simulated_zone_cm[z]) / CM_PER_KM);
    }
}

// How the trips ended, and what the safety monitors found.
void append_ends(std::string& text, const fleet_totals& t) {
    auto out = std::back_inserter(text);
    // Both lookups use the enumerator's value as the array index, so a change to the enumerators'
    // order or number must go together with the arrays in fleet_totals.
    const auto locks = [&](lock_result result) { return t.final_locks[static_cast<size_t>(result)]; };
    const auto refused = [&](refusal_kind kind) { return t.final_refusals[static_cast<size_t>(kind)]; };
    // Final refusals are listed by kind, and the kind "other" has no place in this line, so its
    // counts can add up to less than the trips ridden.
    fmt::format_to(out, "\nlock at the end       {} locked ({:.1f}%), {} refused in the no-parking zone ({:.1f}%), "
                        "{} refused too fast, {} no answer, {} never pressed\n",
                   locks(lock_result::locked), share_pct(locks(lock_result::locked), t.trips_ridden),
                   refused(refusal_kind::no_parking), share_pct(refused(refusal_kind::no_parking), t.trips_ridden),
                   refused(refusal_kind::too_fast), locks(lock_result::no_answer), locks(lock_result::not_pressed));
    fmt::format_to(out, "refusals              {} no-parking, {} too fast, {} other\n",
                   t.refusals[static_cast<size_t>(refusal_kind::no_parking)],
                   t.refusals[static_cast<size_t>(refusal_kind::too_fast)],
                   t.refusals[static_cast<size_t>(refusal_kind::other)]);
    fmt::format_to(out, "stopped               {} trips held still in the no-drive zone ({:.1f}%)\n", t.trips_stopped,
                   share_pct(t.trips_stopped, t.trips_ridden));
    if (t.trips_with_monitors == 0) {
        text += "safety monitors       not available in this build\n";
    } else {
        fmt::format_to(out, "\n{:<30}{:>16}{:>12}\n", "safety monitor", "trips (share)", "findings");
        // The share is of the rides whose monitors reported, not of all trips ridden. The map
        // keeps its names sorted, so the lines come in the same order whatever order the trips
        // were added in.
        for (const auto& [name, totals] : t.monitors) {
            fmt::format_to(out, "{:<30}{:>9} {:>5.1f}%{:>12}\n", name, totals.trips,
                           share_pct(totals.trips, t.trips_with_monitors), totals.findings);
        }
    }
}

}  // namespace

std::string summary_table(const fleet_totals& t) {
    std::string text;
    auto out = std::back_inserter(text);
    fmt::format_to(out, "Fleet: {} trips read, {} ridden, {} skipped (bad input), {} controller failures\n\n",
                   t.trips_read, t.trips_ridden, t.trips_skipped, t.controller_failures);
    // The means below divide by the trips ridden, so with none the headline is the whole summary.
    if (t.trips_ridden == 0) {
        return text;
    }
    append_totals(text, t);
    append_zones(text, t);
    append_ends(text, t);
    return text;
}

}  // namespace fleet
