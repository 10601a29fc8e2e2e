/*
 * Turns the TOML text of a scenario into a checked `scenario`. Both entry points end in
 * read_document, which reads the top-level keys, hands each section present to its reader, and
 * reads the expectations last because they are checked against the ride's end. The readers start
 * from the defaults in the structs, so an absent key keeps its default unless a reader demands it.
 * Bad input goes to the reporter's `fail` with the node it came from, and the code after such a
 * call counts on it not returning. A table's unknown keys are rejected only once its reader has
 * asked for the keys it knows.
 */
#include "sim/scenario/scenario_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <regex>

#include "hostkit/toml_table_reader.h"
#include "sim/record/ride_observer.h"
#include "sim/scenario/gpx_file.h"

namespace vqsim {

namespace {

using hostkit::number_row;
using hostkit::reporter;
using hostkit::table_reader;
using hostkit::type_name;

std::string seconds(double value) { return fmt::format("{:g} s", value); }

// Where a number may lie: [low, high], low excluded when `above_low`; `unit` follows the bounds in a message.
struct number_range {
    double low = 0.0;
    double high = 0.0;
    bool above_low = false;
    // Printed straight after the number, so it carries its own leading space, as in " ms"; empty
    // for a number without a unit.
    std::string_view unit;
};

// A number within its range, or the fallback when absent.
double number_in(table_reader& table, std::string_view key, double fallback, const number_range& range) {
    // The fallback is returned without a range check. That is how 'to' can default to FOREVER
    // although a written 'to' may not pass MAX_TIME_S.
    const toml::node* node = table.find(key);
    if (node == nullptr) {
        return fallback;
    }
    const double value = table.number(*node, key);
    // The upper bound is always allowed, the lower one only without `above_low`: 0 passes
    // RIDE_TIME but fails DURATION.
    if (value > range.high || (range.above_low ? value <= range.low : value < range.low)) {
        table.report().fail(*node, fmt::format("'{}' in {} must be {} {:g}{} and at most {:g}{}, not {}", key,
                                               table.where(), range.above_low ? "above" : "at least", range.low,
                                               range.unit, range.high, range.unit, value));
    }
    return value;
}

// The two differ only at zero: 0 s is a valid moment of the ride, but a hold or a fault that lasts
// 0 s is not a valid length.
constexpr number_range RIDE_TIME{.low = 0.0, .high = MAX_TIME_S, .above_low = false, .unit = " s"};
constexpr number_range DURATION{.low = 0.0, .high = MAX_TIME_S, .above_low = true, .unit = " s"};

// A time of the ride, in seconds.
double time_of_ride(table_reader& table, std::string_view key, double fallback) {
    return number_in(table, key, fallback, RIDE_TIME);
}

// A length of time, in seconds: more than none.
double duration(table_reader& table, std::string_view key, double fallback) {
    return number_in(table, key, fallback, DURATION);
}

// Checks one time of an ordered list against the ride's limits and the entry before it. Equal
// times pass, which a timeline needs for its steps: [10, 0] followed by [10, 1] jumps at 10 s.
void check_time(const reporter& report, const toml::node& node, double time_s, double previous_s,
                const std::string& where) {
    // Tested before the order, so that a negative first time, which callers compare with 0, is
    // reported as negative and not as going backwards.
    if (time_s < 0.0) {
        report.fail(node, fmt::format("times in {} must not be negative", where));
    }
    if (time_s > MAX_TIME_S) {
        report.fail(node, fmt::format("times in {} must be at most {:g} s, not {}", where, MAX_TIME_S, time_s));
    }
    if (time_s < previous_s) {
        report.fail(node, fmt::format("times in {} must not go backwards ({} after {})", where, seconds(time_s),
                                      seconds(previous_s)));
    }
}

// Reads rows of [time, value] in time order, with values from `low` to `high`, both included. An
// absent key gives an empty timeline while an empty array is an error, so callers can take an
// empty result to mean "not given".
timeline read_timeline(table_reader& table, std::string_view key, double low, double high) {
    timeline points;
    const toml::array* rows = table.array(key);
    if (rows == nullptr) {
        return points;
    }
    const std::string where = fmt::format("{}.{}", table.where(), key);
    for (const toml::node& node : *rows) {
        const std::vector<double> row = number_row(table.report(), node, 2, "[time, value]", where);
        // The first row has no predecessor and is compared with 0, the start of the ride.
        check_time(table.report(), node, row[0], points.empty() ? 0.0 : points.back().time_s, where);
        if (row[1] < low || row[1] > high) {
            table.report().fail(node, fmt::format("values in {} must be from {:g} to {:g}", where, low, high));
        }
        points.push_back({row[0], row[1]});
    }
    if (points.empty()) {
        // The key is known to be present here, because its array was found above; that makes it
        // valid to dereference the result of `find`.
        table.report().fail(*table.find(key), fmt::format("{} must hold at least one [time, value]", where));
    }
    return points;
}

// Takes latitude and longitude from `row` at `first` and the place after it: 0 for [latitude,
// longitude] rows, 1 for rows that begin with a time. The row must be long enough, which callers
// ensure by asking number_row for 2 or 3 numbers.
geo_point read_point(const reporter& report, const toml::node& node, const std::vector<double>& row, size_t first,
                     const std::string& where) {
    const geo_point point{row[first], row[first + 1]};
    // The poles and the 180 degree meridian themselves are accepted.
    if (std::fabs(point.latitude) > 90.0 || std::fabs(point.longitude) > 180.0) {
        report.fail(node, fmt::format("{} holds a point off the globe ({:g}, {:g})", where, point.latitude,
                                      point.longitude));
    }
    return point;
}

// Visits each entry of an array of tables (`key = [{...}, ...]` or `[[section.key]]`).
template <class Visit>
void for_each_table(table_reader& parent, std::string_view key, Visit visit) {
    // An absent key means no entries, so `visit` is not called and the caller's list stays as it
    // was.
    const toml::array* entries = parent.array(key);
    if (entries == nullptr) {
        return;
    }
    const std::string where = fmt::format("{}.{}", parent.where(), key);
    for (const toml::node& node : *entries) {
        // Must come before as_table, whose result is dereferenced below and is null for a node
        // that is not a table.
        if (!node.is_table()) {
            parent.report().fail(node, fmt::format("each entry of {} must be a table, not {}", where, type_name(node)));
        }
        table_reader entry(parent.report(), *node.as_table(), where);
        visit(entry, node);
        // Runs after the visitor, when it has asked for the keys that suit this entry. A visitor
        // that reads a new key has to do so before it returns.
        entry.reject_unknown_keys();
    }
}

// Declared ahead of its definition further down because fault timing needs it first.
hostkit::zone zone_by_name(const reporter& report, const toml::node& node, const std::string& name);

// When a fault applies: `from` and `to`, or started by the ride (`on_entering`
// a zone, `at_speed`) and then `lasting` a while.
void read_fault_timing(table_reader& table, const toml::node& node, time_window& window, fault_start& start) {
    // The keys given decide the case. With neither of these two the fault has a fixed window and
    // `start` keeps its defaults; with one of them `start` says what to wait for, and the window
    // stays closed until then.
    const bool on_entering = table.has("on_entering");
    const bool at_speed = table.has("at_speed");
    if (on_entering && at_speed) {
        table.report().fail(*table.find("at_speed"), fmt::format("a fault in {} starts 'on_entering' a zone or "
                                                                 "'at_speed', not both", table.where()));
    }
    // Fixed times. Without 'from' and 'to' the window is [0, FOREVER), so the fault lasts the
    // whole ride.
    if (!on_entering && !at_speed) {
        if (table.has("lasting")) {
            table.report().fail(*table.find("lasting"),
                                fmt::format("'lasting' in {} goes with 'on_entering' or 'at_speed'; a fault at a "
                                            "fixed time takes 'from' and 'to'", table.where()));
        }
        window.from_s = time_of_ride(table, "from", 0.0);
        window.to_s = time_of_ride(table, "to", FOREVER);
        // An empty window would make a fault that never applies. The entry itself is reported,
        // since 'from' or 'to' may be absent.
        if (window.to_s <= window.from_s) {
            table.report().fail(node, fmt::format("'to' in {} must lie after 'from'", table.where()));
        }
        return;
    }
    // A fault waiting for an event has no known start time, so fixed bounds are refused here
    // instead of being ignored.
    for (const char* fixed : {"from", "to"}) {
        if (table.has(fixed)) {
            table.report().fail(*table.find(fixed),
                                fmt::format("a fault in {} started by the ride takes 'lasting', not '{}'", table.where(),
                                            fixed));
        }
    }
    // `contains` is false for every time with this window, because no finite time reaches FOREVER.
    // The default window would have the fault active from the first second.
    window = {FOREVER, FOREVER};  // until the ride starts it
    if (on_entering) {
        start.kind = fault_start_kind::zone_entry;
        const toml::node& zone = *table.find("on_entering");
        start.zone = zone_by_name(table.report(), zone, table.text("on_entering", ""));
        // zone_by_name also accepts the name for "no zone", which cannot be entered, so it is
        // turned away here.
        if (start.zone == hostkit::zone::none) {
            table.report().fail(zone, "'on_entering' names a zone: 'no-drive', 'no-parking' or 'reduced-speed'");
        }
    } else {
        start.kind = fault_start_kind::speed_reached;
        // Zero is excluded because the condition is "at or above": a threshold of 0 would be met
        // by a vehicle standing still.
        start.speed = number_in(table, "at_speed", 0.0, {.low = 0.0, .high = 1.0e6, .above_low = true, .unit = ""});
    }
    // Without 'lasting' the fault, once started, does not end.
    start.lasting_s = duration(table, "lasting", FOREVER);
}

// Every fault entry names its kind first.
template <class Kind>
Kind fault_kind(table_reader& table, const toml::node& node, std::initializer_list<std::pair<const char*, Kind>> kinds) {
    // The kind has no default. Checking for it here means that the first entry of `kinds`, passed
    // below as the fallback, is not silently chosen for an entry that forgot its kind; `kinds`
    // must not be empty.
    if (!table.has("kind")) {
        table.report().fail(node, fmt::format("each entry of {} needs a 'kind'", table.where()));
    }
    return table.choice("kind", kinds.begin()->second, kinds);
}

void read_settings(table_reader& table, ride_settings& settings) {
    // From 1 ns, so that every cycle takes time, to 0.1 s, a cycle of half a minute.
    settings.wait_short_us =
        number_in(table, "wait_short_us", settings.wait_short_us, {.low = 0.001, .high = 100000.0, .unit = " us"});
    // The bounds are those of uint32_t, so the cast loses nothing, and a ride may start close to
    // the clock's wrap.
    settings.clock_start_ms = static_cast<uint32_t>(table.integer("clock_start_ms", 0, 0, UINT32_MAX));
    // Only these two spellings get through. metres_per_second relies on that, as it treats
    // anything other than "km/h" as miles per hour.
    settings.speed_unit =
        table.choice<std::string>("speed_unit", settings.speed_unit, {{"mph", "mph"}, {"km/h", "km/h"}});
    // Must be above zero; a tolerance of 0 m would leave no room for rounding in a fix.
    settings.fix_tolerance_m = number_in(table, "fix_tolerance_m", settings.fix_tolerance_m,
                                         {.low = 0.0, .high = 1.0e7, .above_low = true, .unit = " m"});
}

void read_button(table_reader& table, button_setup& button) {
    // Kept outside the visitor so that the order is checked from one press to the next. The list
    // is stored as read and not sorted, so this check is what makes it sorted by time.
    double previous_s = 0.0;
    for_each_table(table, "presses", [&](table_reader& entry, const toml::node& node) {
        // Demanded explicitly, since the fallback of 0 below would otherwise turn a forgotten time
        // into a press at the start of the ride.
        if (!entry.has("at")) {
            entry.report().fail(node, "each press needs 'at', its time in seconds");
        }
        button_press press;
        press.at_s = time_of_ride(entry, "at", 0.0);
        press.hold_s = duration(entry, "hold", press.hold_s);
        // time_of_ride has already checked the range; what this adds is the order. Two presses at
        // the same time pass.
        check_time(entry.report(), node, press.at_s, previous_s, entry.where());
        previous_s = press.at_s;
        button.presses.push_back(press);
    });
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        button_fault fault;
        // Read as text and not as the enum, because "stuck" stands for two fault kinds and 'level'
        // decides which one.
        const std::string kind = fault_kind<std::string>(entry, node, {{"bounce", "bounce"}, {"stuck", "stuck"}});
        read_fault_timing(entry, node, fault.window, fault.start);
        if (kind == "bounce") {
            fault.kind = button_fault_kind::bounce;
            fault.bounce_ms = number_in(entry, "bounce_ms", fault.bounce_ms,
                                        {.low = 0.0, .high = 10000.0, .above_low = true, .unit = " ms"});
            // The lower limit keeps the period above zero, so the contact flips a finite number of
            // times while it chatters.
            fault.period_ms =
                number_in(entry, "period_ms", fault.period_ms, {.low = 0.01, .high = 10000.0, .unit = " ms"});
        } else {
            // A stuck button without 'level' is stuck pressed.
            fault.kind = entry.choice("level", button_fault_kind::stuck_pressed,
                                      {{"pressed", button_fault_kind::stuck_pressed},
                                       {"released", button_fault_kind::stuck_released}});
        }
        button.faults.push_back(fault);
    });
}

void read_throttle(table_reader& table, throttle_setup& throttle) {
    // True when the timeline is in raw counts. Without 'unit' the values are fractions, where 1.0
    // is full scale.
    const bool counts = table.choice("unit", false, {{"fraction", false}, {"count", true}});
    // Values beyond full scale are allowed. Both limits keep the count within 32 bits: a fraction
    // of 1.0e6 becomes 4,095,000,000, below the maximum of 4,294,967,295.
    throttle.counts = read_timeline(table, "timeline", 0.0, counts ? 1.0e9 : 1.0e6);
    if (!counts) {
        for (timeline_point& point : throttle.counts) {
            // Converts in place so that the rest of the program sees counts alone. A fraction of
            // 0.5 becomes 2047.5; it is not rounded here.
            point.value *= 4095.0;
        }
    }
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        throttle_fault fault;
        fault.kind = fault_kind<throttle_fault_kind>(entry, node, {{"over-range", throttle_fault_kind::over_range},
                                              {"open-circuit", throttle_fault_kind::open_circuit}});
        read_fault_timing(entry, node, fault.window, fault.start);
        if (fault.kind == throttle_fault_kind::over_range) {
            // Starts at 4096, the first count above full scale, since a lower one would not be
            // over range. The default of 8190 is twice full scale.
            fault.count = static_cast<uint32_t>(entry.integer("count", 8190, 4096, UINT32_MAX));
        } else {
            // An open input reads one end of the scale: 0 unless 'reads' says "high", which gives
            // 4095.
            fault.count = entry.choice("reads", 0U, {{"low", 0U}, {"high", 4095U}});
        }
        throttle.faults.push_back(fault);
    });
}

void read_battery(table_reader& table, battery_setup& battery) {
    battery.start_pct = table.non_negative("start_pct", battery.start_pct);
    // The file gives drain per minute and per kilometre, the struct holds it per second and per
    // metre: 6 per minute is stored as 0.1, and 2 per km as 0.002.
    battery.drain_pct_per_s = table.non_negative("drain_pct_per_min", 0.0) / 60.0;
    battery.drain_pct_per_m = table.non_negative("drain_pct_per_km", 0.0) / 1000.0;
    // Asks which keys were written, not what their values are: a start charge written as 100
    // equals the default and could not be told from an absent one.
    if (table.has("counts") && (table.has("start_pct") || table.has("drain_pct_per_min") || table.has("drain_pct_per_km"))) {
        table.report().fail(*table.find("counts"),
                            "[battery] takes either 'counts' or a start charge and drain, not both");
    }
    // Readings are limited to what an unsigned 32-bit count can hold. An empty result leaves the
    // start charge and the drain in force.
    battery.counts = read_timeline(table, "counts", 0.0, UINT32_MAX);
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        // "sag" is the one kind there is, so the result is dropped; the call is still needed to
        // insist on 'kind' and to refuse other names.
        fault_kind<std::string>(entry, node, {{"sag", "sag"}});
        battery_sag sag;
        read_fault_timing(entry, node, sag.window, sag.start);
        // Zero is accepted and makes a sag without effect.
        sag.pct_at_full_load = entry.non_negative("pct", sag.pct_at_full_load);
        battery.sags.push_back(sag);
    });
}

// A route of [latitude, longitude] points.
void read_route(table_reader& table, position_setup& position) {
    const reporter& report = table.report();
    const toml::array* route = table.array("route");
    if (route == nullptr) {
        return;
    }
    for (const toml::node& node : *route) {
        position.route.push_back(read_point(
            report, node, number_row(report, node, 2, "[latitude, longitude]", "position.route"), 0, "position.route"));
    }
    // An empty array is refused so that an empty `position.route` always means no route was given;
    // the readers that run later test for just that.
    if (position.route.empty()) {
        report.fail(*table.find("route"), "position.route must hold at least one [latitude, longitude]");
    }
}

// Rows of [time, latitude, longitude] in time order, read at `where`.
std::vector<timed_fix> read_timed_points(const reporter& report, const toml::array& rows, const std::string& where) {
    // Shared by fixes and carries. Empty rows give an empty result, and the caller decides whether
    // that is an error: fixes refuse it, carries accept it.
    std::vector<timed_fix> points;
    for (const toml::node& node : rows) {
        const std::vector<double> row = number_row(report, node, 3, "[time, latitude, longitude]", where);
        check_time(report, node, row[0], points.empty() ? 0.0 : points.back().time_s, where);
        // The point begins at index 1, after the time.
        points.push_back({row[0], read_point(report, node, row, 1, where)});
    }
    return points;
}

void read_fixes(table_reader& table, position_setup& position) {
    const reporter& report = table.report();
    const toml::array* fixes = table.array("fixes");
    if (fixes == nullptr) {
        return;
    }
    // Relies on read_route having run already. Routes from GPX files are not loaded yet at this
    // point; read_gpx checks for those clashes itself.
    if (!position.route.empty()) {
        report.fail(*table.find("fixes"), "[position] takes either a 'route' or 'fixes', not both");
    }
    position.fixes = read_timed_points(report, *fixes, "position.fixes");
    if (position.fixes.empty()) {
        report.fail(*table.find("fixes"), "position.fixes must hold at least one [time, latitude, longitude]");
    }
}

// A route or fixes from a GPX file, named relative to the scenario file; one way alone of giving the path.
void read_gpx(table_reader& table, position_setup& position) {
    const reporter& report = table.report();
    // Handles one GPX key: `key` is the one looked for, `instead` the other GPX key it clashes
    // with, and `read` loads the file into the setup.
    const auto from_gpx = [&](std::string_view key, std::string_view instead, auto read) {
        const toml::node* node = table.find(key);
        if (node == nullptr) {
            return;
        }
        // Looks at the keys and not at the points loaded, so a clash is reported before any file
        // is opened.
        if (table.has("route") || table.has("fixes") || (instead != key && table.has(instead))) {
            report.fail(*node, "[position] takes one of 'route', 'fixes', 'route_gpx' and 'fixes_gpx'");
        }
        try {
            // "rides/a.toml" naming "b.gpx" opens "rides/b.gpx", wherever the program was started.
            // An absolute path replaces the directory, as the path operator defines it.
            read(std::filesystem::path(report.file()).parent_path() / table.text(key, ""));
        } catch (const gpx_error& error) {
            // Reported at the key in the scenario file. The text of the error already holds the
            // place inside the GPX file, so the message shows both.
            report.fail(*node, error.what());
        }
    };
    // Both calls are made. If both keys are present the first one already fails, so the second
    // cannot add fixes to a loaded route.
    from_gpx("route_gpx", "fixes_gpx", [&](const std::filesystem::path& path) { position.route = read_gpx_route(path); });
    from_gpx("fixes_gpx", "route_gpx", [&](const std::filesystem::path& path) { position.fixes = read_gpx_fixes(path); });
}

// Where a free-rolling ride starts, its heading, and its turns and carries.
void read_free_rolling(table_reader& table, position_setup& position) {
    const reporter& report = table.report();
    // Start and heading are read even when there is a route or fixes; only turns and carries are
    // refused in that case.
    if (const toml::node* start = table.find("start")) {
        position.start = read_point(report, *start, number_row(report, *start, 2, "[latitude, longitude]", "position.start"),
                                    0, "position.start");
    }
    position.heading_deg = table.number("heading", position.heading_deg);
    for (const char* plan : {"turns", "carries"}) {
        // Tests the loaded points, so it covers inline and GPX sources alike. It must therefore
        // run after the three readers that fill them.
        if (table.has(plan) && (!position.route.empty() || !position.fixes.empty())) {
            report.fail(*table.find(plan), fmt::format("'{}' steers a free-rolling ride, not one on a route or fixes",
                                                       plan));
        }
    }
    // Turns reuse the timeline format, with headings as the values. The range lets a heading run
    // past north without wrapping: 350 followed by 370 is accepted.
    position.turns = read_timeline(table, "turns", -360.0, 720.0);
    if (const toml::array* carries = table.array("carries")) {
        position.carries = read_timed_points(report, *carries, "position.carries");
    }
}

// What a receiver fault of each kind takes besides its timing.
void read_position_fault_details(table_reader& entry, position_fault& fault) {
    // Kinds that take nothing more are listed by name instead of under a default, so that a
    // compiler that checks switches can point out a kind added later.
    switch (fault.kind) {
        case position_fault_kind::jump:
            // Either part may be left out and is then 0, which moves the fix along one axis only.
            fault.offset.latitude = entry.number("latitude", 0.0);
            fault.offset.longitude = entry.number("longitude", 0.0);
            break;
        case position_fault_kind::noise:
            fault.noise_m = entry.positive("metres", fault.noise_m);
            // The upper bound is that of TOML's signed 64-bit integers; seeds above it cannot be
            // written in the file.
            fault.seed = static_cast<uint64_t>(entry.integer("seed", 1, 0, INT64_MAX));
            break;
        case position_fault_kind::shift:
            // At least one byte, since 0 would leave each reply on time, and less than a whole
            // reply.
            fault.bytes = static_cast<int>(entry.integer("bytes", fault.bytes, 1, hostkit::POSITION_REPLY_SIZE - 1));
            break;
        case position_fault_kind::repeat:
            fault.repeated_byte =
                static_cast<int>(entry.integer("byte", fault.repeated_byte, 0, hostkit::POSITION_REPLY_SIZE - 1));
            break;
        case position_fault_kind::not_a_number:
        case position_fault_kind::infinite:
        case position_fault_kind::frozen:
        case position_fault_kind::all_zero: break;
    }
}

void read_position(table_reader& table, position_setup& position) {
    // The order matters: read_fixes looks for a route already read, and read_free_rolling looks
    // for a route or fixes from any source.
    read_route(table, position);
    read_fixes(table, position);
    read_gpx(table, position);
    read_free_rolling(table, position);
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        position_fault fault;
        fault.kind = fault_kind<position_fault_kind>(entry, node,
                                {{"nan", position_fault_kind::not_a_number}, {"inf", position_fault_kind::infinite},
                                 {"frozen", position_fault_kind::frozen}, {"zero", position_fault_kind::all_zero},
                                 {"jump", position_fault_kind::jump}, {"noise", position_fault_kind::noise},
                                 {"shift", position_fault_kind::shift}, {"repeat", position_fault_kind::repeat}});
        read_fault_timing(entry, node, fault.window, fault.start);
        // Comes after the kind is known, because it asks only for the keys of that kind.
        read_position_fault_details(entry, fault);
        position.faults.push_back(fault);
    });
}

void read_clock(table_reader& table, clock_setup& clock) {
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        clock_fault fault;
        fault.kind = fault_kind<clock_fault_kind>(entry, node, {{"stall", clock_fault_kind::stall},
                                                                {"jump", clock_fault_kind::jump}});
        read_fault_timing(entry, node, fault.window, fault.start);
        if (fault.kind == clock_fault_kind::jump) {
            // There is no sensible default size for a jump, and the fallback of 0 below would make
            // a fault without effect.
            if (!entry.has("by_ms")) {
                entry.report().fail(node, "a clock jump needs 'by_ms', how far it jumps (negative: back)");
            }
            // One full turn of a 32-bit millisecond count: 4,294,967,296 ms, or about 49.7 days. A
            // jump may go that far in either direction.
            constexpr int64_t CLOCK_PERIOD_MS = int64_t{1} << 32;
            fault.jump_ms = entry.integer("by_ms", 0, -CLOCK_PERIOD_MS, CLOCK_PERIOD_MS);
        }
        clock.faults.push_back(fault);
    });
}

hostkit::zone zone_by_name(const reporter& report, const toml::node& node, const std::string& name) {
    // Handled apart from the loop, which finds only zones that have a box in the geofence. Callers
    // that need a real zone must refuse this result themselves.
    if (name == hostkit::zone_name(hostkit::zone::none)) {
        return hostkit::zone::none;
    }
    // Collects the known names during the search, for the message at the end; a match returns
    // before they are used.
    std::string names = fmt::format("'{}'", hostkit::zone_name(hostkit::zone::none));
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        if (name == zone_name(box.area)) {
            return box.area;
        }
        names += fmt::format(", '{}'", zone_name(box.area));
    }
    // Nothing is returned after this call, so it must not come back.
    report.fail(node, fmt::format("unknown zone '{}' (zones: {})", name, names));
}

// Puts a screen text on one line for a description: "LOCKED\r\nSTOP" becomes 'LOCKED | STOP'.
// Carriage returns are dropped, so both styles of line break look the same.
std::string quoted_screen(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\r') {
            continue;
        }
        shown += c == '\n' ? std::string(" | ") : std::string(1, c);
    }
    return fmt::format("'{}'", shown);
}

std::string describe_after(const expectation& check) {
    switch (check.after) {
        case after_kind::press: return "each press";
        case after_kind::zone_entry: return fmt::format("entering the {} zone", zone_name(check.after_zone));
        case after_kind::fault_start: return "each fault starts";
        case after_kind::none: break;
    }
    // Reached for a check without an event, which describe_when does not ask about.
    return "";
}

// When a check applies, in words: "at 3 s", "between 1 s and 2 s, within 1 s after each press"; empty for the whole ride.
std::string describe_when(const expectation& check) {
    std::string when;
    if (check.at_instant) {
        when = fmt::format("at {}", seconds(check.window.from_s));
    } else if (check.window.from_s > 0.0 || check.window.to_s < FOREVER) {
        // A window from 0 to FOREVER adds no words. That leaves the text empty for an untimed
        // check, and `describe` takes an empty text to mean the whole ride.
        when = check.window.to_s < FOREVER
                   ? fmt::format("between {} and {}", seconds(check.window.from_s), seconds(check.window.to_s))
                   : fmt::format("from {} on", seconds(check.window.from_s));
    }
    if (check.timed()) {
        // The comma is written only when a span stands before it: "between 1 s and 2 s, within 1 s
        // after each press", but plain "within 1 s after each press" for the whole ride.
        when = fmt::format("{}{}within {} after {}", when, when.empty() ? "" : ", ", seconds(check.within_s),
                           describe_after(check));
    }
    return when;
}

// Builds the sentence shown for a check whose author gave no description. It reads the kind,
// window, event and values, so it must run after all of them are filled in.
std::string describe(const expectation& check) {
    const std::string when = describe_when(check);
    const bool whole_ride = when.empty();
    // Ends in a space so that the sentences below can start with it, or with nothing, and still be
    // spaced correctly.
    const std::string lead = whole_ride ? "" : when + " ";
    // Over a span the condition has to hold throughout, hence "stays". At an instant, or in some
    // cycle after an event, it has to hold once, hence "is".
    const char* stays = check.at_instant || check.timed() ? "is" : "stays";
    switch (check.kind) {
        case expectation_kind::speed_at_most:
            return fmt::format("{}the speed {} at most {:.1f}", lead, stays, check.value);
        case expectation_kind::speed_at_least:
            return fmt::format("{}the speed {} at least {:.1f}", lead, stays, check.value);
        case expectation_kind::display_shows:
            return fmt::format("{}the display shows {}", lead, quoted_screen(check.text));
        case expectation_kind::display_is:
            return fmt::format("{}the display shows exactly {}", lead, quoted_screen(check.text));
        case expectation_kind::display_matches:
            return fmt::format("{}the display matches /{}/", lead, check.text);
        case expectation_kind::motor_is:
            return fmt::format("{}the motor value {} {}", lead, stays, check.count);
        case expectation_kind::motor_at_most:
            return fmt::format("{}the motor value {} at most {}", lead, stays, check.count);
        case expectation_kind::motor_at_least:
            return fmt::format("{}the motor value {} at least {}", lead, stays, check.count);
        case expectation_kind::distance_at_least:
        case expectation_kind::distance_at_most: {
            const char* bound = check.kind == expectation_kind::distance_at_least ? "at least" : "at most";
            // At an instant the distance counts from the start of the ride, over a span only what
            // is covered inside it; the tense tells the two apart.
            return check.at_instant ? fmt::format("{}the vehicle has travelled {} {:g} m", lead, bound, check.value)
                                    : fmt::format("{}the vehicle travels {} {:g} m", lead, bound, check.value);
        }
        case expectation_kind::near_position:
            return fmt::format("{}the vehicle {} within {:g} m of ({}, {})", lead, stays, check.value,
                               check.point.latitude, check.point.longitude);
        case expectation_kind::speed_limit_is:
            return fmt::format("{}the speed limit of the controller's fix {} {:.1f}", lead, stays, check.value);
        case expectation_kind::alert_once:
            // The time goes last here, unlike in the other sentences, so this case uses `when` and
            // not `lead`.
            return whole_ride ? "the alert goes out once" : fmt::format("the alert goes out once, {}", when);
        case expectation_kind::no_alert:
            return fmt::format("{}no alert goes out", lead);
        case expectation_kind::never_moves_in:
            return fmt::format("{}the vehicle never moves inside the {} zone", lead, zone_name(check.zone));
        case expectation_kind::locked:
            return fmt::format("{}the vehicle {} locked", lead, stays);
        case expectation_kind::unlocked:
            return fmt::format("{}the vehicle {} unlocked", lead, stays);
        case expectation_kind::in_zone:
            return check.zone == hostkit::zone::none ? fmt::format("{}the vehicle {} outside every zone", lead, stays)
                                   : fmt::format("{}the vehicle {} in the {} zone", lead, stays, zone_name(check.zone));
        case expectation_kind::refusals:
            // Noun and verb both follow the count: "exactly 1 refusal appears", "exactly 2
            // refusals appear".
            return fmt::format("{}exactly {} refusal{} appear{}", lead, check.count, check.count == 1 ? "" : "s",
                               check.count == 1 ? "s" : "");
        case expectation_kind::presses:
            return fmt::format("{}exactly {} press{} {} accepted", lead, check.count, check.count == 1 ? "" : "es",
                               check.count == 1 ? "is" : "are");
        case expectation_kind::monitor_silent:
            return fmt::format("{}the {} monitor finds nothing", lead, monitor_rule_name(check.rule));
    }
    // Not reached for the kinds in the enum, each of which returns above. A new kind needs its own
    // case, or its description becomes this.
    return "?";
}

// The line break of a two-line text as the controller writes it (CR LF) or as people do (LF).
std::string with_plain_line_breaks(std::string text) {
    // Removes only the carriage return and goes on from the same place, where the line feed now
    // stands. A carriage return without a line feed after it is kept.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
        text.erase(at, 1);
    }
    return text;
}

// One check being read: its table, its key and the key's value.
struct check_reading {
    // References only, so a reading is valid just for the call it is made for. What a reader finds
    // out goes into `check`.
    table_reader& table;
    const std::string& key;
    const toml::node& value;
    expectation& check;
};

// Takes any number: neither speeds nor limits are held to a range here.
void read_bound(const check_reading& r) { r.check.value = r.table.number(r.value, r.key); }

void read_display(const check_reading& r) {
    r.check.text = r.table.text(r.key, "");
    // Every screen contains the empty text, so such a check could not fail. 'display_is' may be
    // empty, as it then asks for a blank screen.
    if (r.check.text.empty() && r.check.kind == expectation_kind::display_shows) {
        r.table.report().fail(r.value, "'display' needs the text the rider should see");
    }
    if (r.check.kind != expectation_kind::display_matches) {
        // Brings both ways of writing a line break to a single "\n". A pattern is left as written.
        r.check.text = with_plain_line_breaks(r.check.text);
        return;
    }
    try {
        // Built only to find mistakes while the file is read, and then discarded; the check keeps
        // the pattern as text.
        const std::regex pattern(r.check.text);
    } catch (const std::regex_error& error) {
        r.table.report().fail(r.value, fmt::format("'display_matches' is not a regular expression: {}", error.what()));
    }
}

void read_motor(const check_reading& r) { r.check.count = r.table.integer(r.key, 0, 0, UINT32_MAX); }

void read_distance(const check_reading& r) {
    r.check.value = number_in(r.table, r.key, 0.0, {.low = 0.0, .high = 1.0e9, .unit = " m"});
}

void read_near_position(const check_reading& r) {
    const reporter& report = r.table.report();
    r.check.point = read_point(report, r.value, number_row(report, r.value, 2, "[latitude, longitude]", "'position'"),
                               0, "'position'");
    // The radius goes into `value`, the field that holds the bound for other checks. Without
    // 'within_m' it is 10 m.
    r.check.value = number_in(r.table, "within_m", 10.0, {.low = 0.0, .high = 1.0e7, .above_low = true, .unit = " m"});
}

void read_alert(const check_reading& r) {
    // Replaces the kind set from the table of forms, since one key covers two kinds. The caller
    // must set the form's kind before calling the reader, or it would undo this choice.
    r.check.kind = r.table.choice("alert", expectation_kind::alert_once,
                                  {{"once", expectation_kind::alert_once}, {"never", expectation_kind::no_alert}});
}

void read_lock(const check_reading& r) {
    r.check.kind = r.table.choice("lock", expectation_kind::locked,
                                  {{"locked", expectation_kind::locked}, {"unlocked", expectation_kind::unlocked}});
}

// With 'zone' the name for "no zone" is a valid answer: it expects the vehicle to be outside every
// zone.
void read_zone(const check_reading& r) { r.check.zone = zone_by_name(r.table.report(), r.value, r.table.text(r.key, "")); }

// Zero is allowed and expects that none occurs inside the window.
void read_event_count(const check_reading& r) { r.check.count = r.table.integer(r.key, 0, 0, 1000000); }

void read_monitor(const check_reading& r) {
    const std::string name = r.table.text(r.key, "");
    const std::optional<monitor_rule> rule = monitor_rule_by_name(name);
    // The message lists the known monitors, so a misspelt name can be put right from the message
    // alone.
    if (!rule) {
        std::string names;
        for (const monitor_rule known : MONITOR_RULES) {
            names += fmt::format("{}'{}'", names.empty() ? "" : ", ", monitor_rule_name(known));
        }
        r.table.report().fail(r.value, fmt::format("unknown monitor '{}' (monitors: {})", name, names));
    }
    r.check.rule = *rule;
}

// How a check is written: its key, what it is, how it may be judged, and what else it reads.
struct check_form {
    const char* key;
    expectation_kind kind;  // the reader may choose another (`alert`, `lock`)
    bool instant_allowed;   // at a moment (`at`), not only over a span
    bool timed_allowed;     // `after` an event, `within` seconds
    // Called with `check.kind` already set to `kind`; it reads the key's value and any further
    // keys of this check.
    void (*read)(const check_reading&);
};

// One row for each key a check can be written with. Distances cannot be timed after an event, and
// the last five are judged over a span only. A new check needs a row here, a kind in the enum and
// a case in `describe`. The order of the rows is the order in which messages name the keys.
constexpr check_form CHECK_FORMS[] = {
    {"speed_at_most", expectation_kind::speed_at_most, true, true, read_bound},
    {"speed_at_least", expectation_kind::speed_at_least, true, true, read_bound},
    {"display", expectation_kind::display_shows, true, true, read_display},
    {"display_is", expectation_kind::display_is, true, true, read_display},
    {"display_matches", expectation_kind::display_matches, true, true, read_display},
    {"motor", expectation_kind::motor_is, true, true, read_motor},
    {"motor_at_most", expectation_kind::motor_at_most, true, true, read_motor},
    {"motor_at_least", expectation_kind::motor_at_least, true, true, read_motor},
    {"distance_at_least", expectation_kind::distance_at_least, true, false, read_distance},
    {"distance_at_most", expectation_kind::distance_at_most, true, false, read_distance},
    {"position", expectation_kind::near_position, true, true, read_near_position},
    {"speed_limit", expectation_kind::speed_limit_is, true, true, read_bound},
    {"lock", expectation_kind::locked, true, true, read_lock},
    {"zone", expectation_kind::in_zone, true, true, read_zone},
    {"alert", expectation_kind::alert_once, false, false, read_alert},
    {"never_moves_in", expectation_kind::never_moves_in, false, false, read_zone},
    {"refusals", expectation_kind::refusals, false, false, read_event_count},
    {"presses", expectation_kind::presses, false, false, read_event_count},
    {"monitor_silent", expectation_kind::monitor_silent, false, false, read_monitor},
};

std::string check_names() {
    std::string names;
    for (const check_form& form : CHECK_FORMS) {
        names += fmt::format("{}{}", names.empty() ? "" : ", ", form.key);
    }
    return names;
}

// The one check an expectation makes.
const check_form& chosen_form(table_reader& table, const toml::node& node) {
    const auto given = [&](const check_form& form) { return table.has(form.key); };
    // Searches in table order, not in the order of the file, so with two checks given the one in
    // the earlier row is named first.
    const check_form* const first = std::find_if(std::begin(CHECK_FORMS), std::end(CHECK_FORMS), given);
    if (first == std::end(CHECK_FORMS)) {
        table.report().fail(node, fmt::format("an expectation needs one of {}", check_names()));
    }
    // Looks on behind the first match. Stepping past it is valid because the case without a match
    // has failed above.
    const check_form* const second = std::find_if(first + 1, std::end(CHECK_FORMS), given);
    if (second != std::end(CHECK_FORMS)) {
        table.report().fail(*table.find(second->key), fmt::format("an expectation checks one thing: '{}' and '{}' "
                                                                  "are both given", first->key, second->key));
    }
    // Refers to a row of the constant table, so it stays valid after the return.
    return *first;
}

// When the check applies: at an instant (`at`), over a span (`between`), or over the whole ride.
void read_window(table_reader& table, expectation& check, double end_s) {
    const reporter& report = table.report();
    // With neither key the window keeps its default, from 0 to FOREVER, which is the whole ride.
    if (table.has("at") && table.has("between")) {
        report.fail(*table.find("between"), "an expectation takes 'at' or 'between', not both");
    }
    if (table.has("at")) {
        check.at_instant = true;
        check.window.from_s = time_of_ride(table, "at", 0.0);
        // Both ends are equal, which makes the half-open window empty: `contains` is false even at
        // that moment. Such a check has to be recognised by `at_instant`.
        check.window.to_s = check.window.from_s;
        // The end itself is allowed: in a ride of 60 s, 'at' may be 60 but not 60.5.
        if (check.window.from_s > end_s) {
            report.fail(*table.find("at"), fmt::format("'at' is {}, after the ride's end at {}",
                                                       seconds(check.window.from_s), seconds(end_s)));
        }
    }
    if (const toml::node* between = table.find("between")) {
        const std::vector<double> row = number_row(report, *between, 2, "[from, to]", "'between'");
        if (row[0] < 0.0 || row[1] <= row[0]) {
            report.fail(*between, "'between' must be [from, to] with 0 <= from < to");
        }
        // The end of the ride is at most MAX_TIME_S, so this also keeps the span within the limit
        // for ride times.
        if (row[1] > end_s) {
            report.fail(*between, fmt::format("'between' runs to {}, past the ride's end at {}", seconds(row[1]),
                                              seconds(end_s)));
        }
        check.window = {row[0], row[1]};
    }
}

// What a timed check counts from.
after_kind after_event(const reporter& report, const toml::node& event, const std::string& name,
                       hostkit::zone& zone) {
    // The space belongs to the prefix, so that cutting it off leaves the bare zone name: "entering
    // no-drive" gives "no-drive".
    constexpr std::string_view ENTERING = "entering ";
    if (name == "press") {
        return after_kind::press;
    }
    if (name == "fault") {
        return after_kind::fault_start;
    }
    if (!name.starts_with(ENTERING)) {
        report.fail(event, fmt::format("'after' must be 'press', 'fault' or 'entering ZONE', not '{}'", name));
    }
    // `zone` is written only for this event; for a press or a fault the caller's value stays.
    zone = zone_by_name(report, event, name.substr(ENTERING.size()));
    if (zone == hostkit::zone::none) {
        report.fail(event, "'entering' names a zone: 'no-drive', 'no-parking' or 'reduced-speed'");
    }
    return after_kind::zone_entry;
}

void read_timed(table_reader& table, expectation& check, const check_form& form) {
    const reporter& report = table.report();
    const bool after = table.has("after");
    // Unequal means that exactly one of the two was given, and the message points at that one.
    if (after != table.has("within")) {
        report.fail(*table.find(after ? "after" : "within"),
                    "a timed expectation takes both 'after' (the event) and 'within' (seconds)");
    }
    // 'within' is absent as well here, since the two were found to agree, so the check is not a
    // timed one.
    if (!after) {
        return;
    }
    const toml::node& event = *table.find("after");
    if (!form.timed_allowed) {
        report.fail(event, fmt::format("'{}' cannot be timed after an event", form.key));
    }
    // Depends on read_window having run, as that is what sets `at_instant`. Counting from events
    // needs a span for them to fall in.
    if (check.at_instant) {
        report.fail(event, "a timed expectation takes 'between' or nothing, not 'at'");
    }
    check.after = after_event(report, event, table.text("after", ""), check.after_zone);
    // Must be above zero, because the condition is looked for in cycles that begin within this
    // time after the event.
    check.within_s = duration(table, "within", 0.0);
}

expectation read_expectation(table_reader& table, const toml::node& node, double end_s) {
    expectation check;
    // Kept so that a result found during the ride can be traced to the place in the file.
    check.line = static_cast<int>(node.source().begin.line);
    // Goes first because the checks on `at_instant` and the description below both use the window.
    read_window(table, check, end_s);
    const check_form& form = chosen_form(table, node);
    const std::string what = form.key;
    // Set before the reader runs: read_display tells its three forms apart by it, and the readers
    // for alerts and locks may replace it.
    check.kind = form.kind;
    // chosen_form has found this key in the table, so `find` does not return null here.
    form.read({table, what, *table.find(what), check});
    // Only the reader for 'position' uses this key, so with any other check it would have no
    // effect.
    if (table.has("within_m") && check.kind != expectation_kind::near_position) {
        table.report().fail(*table.find("within_m"), "'within_m' goes with 'position'");
    }
    if (check.at_instant && !form.instant_allowed) {
        table.report().fail(*table.find("at"),
                            fmt::format("'{}' is checked over a span: use 'between', not 'at'", what));
    }
    read_timed(table, check, form);
    // The generated sentence is the fallback for a missing 'description'. It is worked out either
    // way, after the window, the values and the event have been read.
    check.description = table.text("description", describe(check));
    return check;
}

scenario read_document(const toml::table& document, const std::string& file) {
    const reporter report(file);
    table_reader top(report, document, "the scenario");
    scenario ride;
    ride.file = file;
    // A scenario without a name takes that of its file, without directory and extension:
    // "rides/night.toml" becomes "night".
    ride.name = top.text("name", std::filesystem::path(file).stem().string());
    if (!top.has("end")) {
        // A missing key has no node to point at, so the message names the first line and column of
        // the file.
        report.fail(toml::source_region{{1, 1}, {1, 1}, nullptr},
                    "the scenario needs 'end', the time in seconds the ride stops at");
    }
    // Read before the expectations, whose times are checked against it.
    ride.end_s = duration(top, "end", ride.end_s);

    // Reads one named table if it is there; otherwise that part of the ride keeps its defaults.
    const auto section = [&](std::string_view key, auto read) {
        if (const toml::table* table = top.subtable(key)) {
            // The name in brackets becomes the place in messages, so a bad press is reported in
            // "[button].presses".
            table_reader reader(report, *table, fmt::format("[{}]", key));
            read(reader);
            reader.reject_unknown_keys();
        }
    };
    section("settings", [&](table_reader& table) { read_settings(table, ride.settings); });
    section("button", [&](table_reader& table) { read_button(table, ride.button); });
    section("throttle", [&](table_reader& table) { read_throttle(table, ride.throttle); });
    section("battery", [&](table_reader& table) { read_battery(table, ride.battery); });
    section("position", [&](table_reader& table) { read_position(table, ride.position); });
    section("clock", [&](table_reader& table) { read_clock(table, ride.clock); });
    // Expectations keep the order in which the file lists them.
    for_each_table(top, "expect", [&](table_reader& entry, const toml::node& node) {
        ride.expectations.push_back(read_expectation(entry, node, ride.end_s));
    });
    // Comes last, when the sections and 'expect' have been asked for; earlier they would count as
    // unknown.
    top.reject_unknown_keys();
    return ride;
}

}  // namespace

// `file` is not opened here. It labels the messages, supplies the default name and sets the
// directory in which GPX files are looked up.
scenario read_scenario_text(std::string_view text, const std::string& file) {
    return read_document(hostkit::parse_toml_text(text, file), file);
}

scenario read_scenario_file(const std::filesystem::path& path) {
    // Passes the path on as the file name, so GPX paths are resolved from the directory of the
    // scenario.
    return read_scenario_text(hostkit::read_toml_source(path, "scenario file"), path.string());
}

}  // namespace vqsim
