/*
 * Formats one trip's result as a CSV line and as a JSON line, and a skipped trip as a CSV line.
 * The CSV row is put together by helpers that append their own columns, each with a leading comma,
 * in the order trip_csv_header names them; header and helpers must change together, as nothing
 * here checks that they agree. The JSON row nests its lists and leaves out some keys that do not
 * apply. Rows begin with the index and end with a line break, the form in which merge reads them
 * back.
 */
#include "fleet/outputs/trip_rows.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace fleet {

namespace {

constexpr double MS_PER_S = 1000.0;
constexpr double CM_PER_M = 100.0;
constexpr double COORDINATE_STEP = 1e6;  // coordinates are written to six decimals (about 0.1 m)

// An integer count of thousandths or hundredths as a decimal: -1234 ms is "-1.234".
std::string decimal(int64_t value, int64_t per_unit, int digits) {
    // The sign is taken off first and printed separately, because the whole part alone would lose
    // it: -50 ms has 0 whole seconds, yet must read "-0.050".
    const int64_t magnitude = value < 0 ? -value : value;
    // The remainder is padded with zeros to `digits`, so 1005 ms is "1.005" and not "1.5";
    // `digits` must therefore equal the number of zeros in per_unit.
    return fmt::format("{}{}.{:0{}}", value < 0 ? "-" : "", magnitude / per_unit, magnitude % per_unit, digits);
}
std::string seconds(int64_t ms) { return decimal(ms, 1000, 3); }
std::string metres(int64_t cm) { return decimal(cm, 100, 2); }
std::string degrees(double value) { return fmt::format("{:.6f}", value); }

double json_seconds(int64_t ms) { return static_cast<double>(ms) / MS_PER_S; }
double json_metres(int64_t cm) { return static_cast<double>(cm) / CM_PER_M; }
// Rounds to the six decimals the CSV prints, but stays a number and so has no trailing zeros:
// 38.88910049 becomes 38889100 steps and then 38.8891, where the CSV has 38.889100.
double json_degrees(double value) { return std::round(value * COORDINATE_STEP) / COORDINATE_STEP; }

std::string zone_text(hostkit::zone zone) { return std::string(hostkit::zone_name(zone)); }

// Hyphens become underscores in the whole name, so a zone named a-b would give "recorded_a_b_s".
std::string column_name(std::string_view prefix, hostkit::zone zone, std::string_view unit) {
    std::string name = fmt::format("{}_{}_{}", prefix, hostkit::zone_name(zone), unit);
    for (char& c : name) {
        c = c == '-' ? '_' : c;
    }
    return name;
}


size_t count_of(const trip_result& result, refusal_kind kind) {
    size_t count = 0;
    for (const refusal& r : result.refusals) {
        count += r.kind == kind ? 1 : 0;
    }
    return count;
}

}  // namespace

// Quotes inside a quoted field are doubled, the usual CSV escape: a"b becomes "a""b". Text with
// none of the special characters comes back unchanged.
std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

std::string trip_csv_header() {
    std::string header = "index,trip_id,source,recorded_s,simulated_s,time_lost_s,recorded_m,simulated_m";
    // Two columns a zone, seconds then metres, with the recorded side first; append_zone_columns
    // walks the sides and zones in the same order.
    for (const char* side : {"recorded", "simulated"}) {
        for (const hostkit::zone zone : hostkit::ZONES) {
            header += "," + column_name(side, zone, "s") + "," + column_name(side, zone, "m");
        }
    }
    header +=
        ",refusals,refusals_no_parking,refusals_too_fast,refusal_places"
        ",stopped,stopped_latitude,stopped_longitude,stopped_after_s"
        ",final_lock,final_refusal,final_latitude,final_longitude,final_zone"
        ",controller,controller_detail,monitor_findings,monitors_with_findings\n";
    return header;
}

namespace {

// Time and distance in each zone, recorded then simulated.
void append_zone_columns(std::string& row, const trip_result& result) {
    auto out = std::back_inserter(row);
    for (const auto* zone_ms : {&result.recorded_zone_ms, &result.simulated_zone_ms}) {
        // The loop runs over pointers, so comparing addresses tells which side this is and picks
        // the distances that belong to these times.
        const auto& zone_cm = zone_ms == &result.recorded_zone_ms ? result.recorded_zone_cm : result.simulated_zone_cm;
        for (const hostkit::zone zone : hostkit::ZONES) {
            fmt::format_to(out, ",{},{}", seconds((*zone_ms)[hostkit::zone_index(zone)]),
                           metres(zone_cm[hostkit::zone_index(zone)]));
        }
    }
}

// The refusals' counts and "no-parking@38.889100 -77.021000;..." : each refusal, in ride order.
void append_refusal_columns(std::string& row, const trip_result& result) {
    std::string places;
    for (const refusal& r : result.refusals) {
        // Semicolons part the refusals and a space parts the coordinates; with no commas among the
        // separators, the list stays in one column.
        fmt::format_to(std::back_inserter(places), "{}{}@{} {}", places.empty() ? "" : ";", refusal_kind_name(r.kind),
                       degrees(r.where.latitude), degrees(r.where.longitude));
    }
    // The first number counts refusals of every kind and the next two only their own, so 5, 2, 2
    // means that one was of another kind.
    fmt::format_to(std::back_inserter(row), ",{},{},{},{}", result.refusals.size(),
                   count_of(result, refusal_kind::no_parking), count_of(result, refusal_kind::too_fast), places);
}

void append_stop_columns(std::string& row, const trip_result& result) {
    if (result.stopped) {
        fmt::format_to(std::back_inserter(row), ",yes,{},{},{}", degrees(result.stopped_at.latitude),
                       degrees(result.stopped_at.longitude), seconds(result.stopped_at_ms));
    } else {
        // The three empty fields after "no" keep the four columns of this group, so the later ones
        // do not shift.
        row += ",no,,,";
    }
}

// The last press: its answer, and where it was when there was one.
void append_final_lock_columns(std::string& row, const trip_result& result) {
    const bool pressed = result.final_lock != lock_result::not_pressed;
    // The refusal kind is filled only for a refused lock, and place and zone only after a press;
    // the row gets five fields here in each case.
    fmt::format_to(std::back_inserter(row), ",{},{},{},{},{}", lock_result_name(result.final_lock),
                   result.final_lock == lock_result::refused ? refusal_kind_name(result.final_refusal) : "",
                   pressed ? degrees(result.final_place.latitude) : "",
                   pressed ? degrees(result.final_place.longitude) : "", pressed ? zone_text(result.final_zone) : "");
}

// All findings, and the monitors that had any; the line's end.
void append_monitor_columns(std::string& row, const trip_result& result) {
    // The text in both columns keeps a ride without monitors apart from one whose monitors found
    // nothing, which gives 0 and an empty field.
    if (!result.monitors_available) {
        row += ",not-available,not-available\n";
        return;
    }
    uint64_t findings = 0;
    std::string which;
    for (const monitor_findings& monitor : result.monitors) {
        findings += monitor.count;
        if (monitor.count > 0) {
            which += (which.empty() ? "" : ";") + monitor.monitor;
        }
    }
    fmt::format_to(std::back_inserter(row), ",{},{}\n", findings, which);
}

}  // namespace

std::string trip_csv_row(const trip_result& result) {
    std::string row;
    // A back inserter refers to the string and not to a position in it, so it still appends at the
    // end after the helpers have grown the row.
    auto out = std::back_inserter(row);
    fmt::format_to(out, "{},{},{},{},{},{},{},{}", result.index, csv_field(result.trip_id), csv_field(result.source),
                   seconds(result.recorded_ms), seconds(result.simulated_ms),
                   seconds(result.simulated_ms - result.recorded_ms), metres(result.recorded_cm),
                   metres(result.simulated_cm));
    append_zone_columns(row, result);
    append_refusal_columns(row, result);
    append_stop_columns(row, result);
    append_final_lock_columns(row, result);
    fmt::format_to(out, ",{},{}", controller_end_name(result.controller), csv_field(result.controller_detail));
    append_monitor_columns(row, result);
    return row;
}

namespace {

using nlohmann::ordered_json;

template <class Zones>
ordered_json zones_json(const Zones& zone_ms, const Zones& zone_cm) {
    ordered_json out = ordered_json::object();
    for (const hostkit::zone zone : hostkit::ZONES) {
        // Braces around pairs that start with a string become a JSON object, so each zone gets its
        // own object with the two values as keys.
        out[zone_text(zone)] = {{"time_s", json_seconds(zone_ms[hostkit::zone_index(zone)])},
                                {"distance_m", json_metres(zone_cm[hostkit::zone_index(zone)])}};
    }
    return out;
}

ordered_json where_json(const place& at) {
    return ordered_json{{"latitude", json_degrees(at.latitude)}, {"longitude", json_degrees(at.longitude)}};
}

ordered_json refusals_json(const trip_result& result) {
    ordered_json refusals = ordered_json::array();
    for (const refusal& r : result.refusals) {
        ordered_json item = {{"kind", refusal_kind_name(r.kind)}, {"after_s", json_seconds(r.at_ms)}};
        // Puts latitude and longitude into the refusal itself instead of a nested object; the
        // order of these steps is the order of the keys in the output.
        item.update(where_json(r.where));
        item["zone"] = zone_text(r.zone);
        refusals.push_back(item);
    }
    return refusals;
}

ordered_json final_lock_json(const trip_result& result) {
    ordered_json lock = {{"result", lock_result_name(result.final_lock)}};
    if (result.final_lock == lock_result::refused) {
        lock["refusal"] = refusal_kind_name(result.final_refusal);
    }
    // Without a press there is no place or zone in the object, so readers must expect these keys
    // to be absent.
    if (result.final_lock != lock_result::not_pressed) {
        lock.update(where_json(result.final_place));
        lock["zone"] = zone_text(result.final_zone);
    }
    return lock;
}

ordered_json monitors_json(const trip_result& result) {
    // The value is either this string or an object keyed by monitor name, so readers have to test
    // its type first.
    if (!result.monitors_available) {
        return "not-available";
    }
    ordered_json monitors = ordered_json::object();
    for (const monitor_findings& monitor : result.monitors) {
        ordered_json findings = {{"count", monitor.count}};
        // A monitor that found nothing still appears, with a count of 0 and no "first"; the CSV
        // names only monitors with findings.
        if (monitor.count > 0) {
            findings["first"] = {{"after_s", json_seconds(monitor.first_at_ms)}};
            findings["first"].update(where_json(monitor.first_where));
            findings["first"]["text"] = monitor.first_text;
        }
        monitors[monitor.monitor] = findings;
    }
    return monitors;
}

}  // namespace

std::string trip_json_row(const trip_result& result) {
    // ordered_json keeps keys in the order they are set. The index must be set first, because
    // merge accepts only lines that begin with {"index": and a number.
    ordered_json row;
    row["index"] = result.index;
    row["trip_id"] = result.trip_id;
    row["source"] = result.source;
    row["recorded"] = {{"duration_s", json_seconds(result.recorded_ms)},
                       {"distance_m", json_metres(result.recorded_cm)},
                       {"zones", zones_json(result.recorded_zone_ms, result.recorded_zone_cm)}};
    row["simulated"] = {{"duration_s", json_seconds(result.simulated_ms)},
                        {"distance_m", json_metres(result.simulated_cm)},
                        {"zones", zones_json(result.simulated_zone_ms, result.simulated_zone_cm)}};
    row["time_lost_s"] = json_seconds(result.simulated_ms - result.recorded_ms);
    row["refusals"] = refusals_json(result);
    if (result.stopped) {
        ordered_json stop = {{"after_s", json_seconds(result.stopped_at_ms)}};
        stop.update(where_json(result.stopped_at));
        row["stopped"] = stop;
    } else {
        // The key stays, as null, for a trip that was not stopped, whereas the controller's detail
        // below is left out when empty.
        row["stopped"] = nullptr;
    }
    row["final_lock"] = final_lock_json(result);
    row["controller"] = {{"end", controller_end_name(result.controller)}};
    if (!result.controller_detail.empty()) {
        row["controller"]["detail"] = result.controller_detail;
    }
    row["monitors"] = monitors_json(result);
    // dump without an indent writes a single line and escapes line breaks inside strings, so one
    // trip is one line, as merge expects.
    return row.dump() + "\n";
}

std::string skipped_csv_header() { return "index,trip_id,file,line,reason\n"; }

// The index stays unquoted at the start of the line, where merge parses its digits; the three text
// fields go through csv_field since they may hold commas.
std::string skipped_csv_row(uint64_t index, const bad_trip& bad) {
    return fmt::format("{},{},{},{},{}\n", index, csv_field(bad.id), csv_field(bad.where.file), bad.where.line,
                       csv_field(bad.reason));
}

}  // namespace fleet
