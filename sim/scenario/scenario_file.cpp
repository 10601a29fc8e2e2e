#include "sim/scenario/scenario_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "hostkit/toml_table_reader.h"
#include "sim/record/ride_observer.h"

namespace vqsim {

namespace {

using hostkit::number_row;
using hostkit::reporter;
using hostkit::table_reader;
using hostkit::type_name;

std::string seconds(double value) { return fmt::format("{:g} s", value); }

void check_time(const reporter& report, const toml::node& node, double time_s, double previous_s,
                const std::string& where) {
    if (time_s < 0.0) {
        report.fail(node, fmt::format("times in {} must not be negative", where));
    }
    if (time_s < previous_s) {
        report.fail(node, fmt::format("times in {} must not go backwards ({} after {})", where, seconds(time_s),
                                      seconds(previous_s)));
    }
}

timeline read_timeline(table_reader& table, std::string_view key, double low, double high) {
    timeline points;
    const toml::array* rows = table.array(key);
    if (rows == nullptr) {
        return points;
    }
    const std::string where = fmt::format("{}.{}", table.where(), key);
    for (const toml::node& node : *rows) {
        const std::vector<double> row = number_row(table.report(), node, 2, "[time, value]", where);
        check_time(table.report(), node, row[0], points.empty() ? 0.0 : points.back().time_s, where);
        if (row[1] < low || row[1] > high) {
            table.report().fail(node, fmt::format("values in {} must be from {:g} to {:g}", where, low, high));
        }
        points.push_back({row[0], row[1]});
    }
    if (points.empty()) {
        table.report().fail(*table.find(key), fmt::format("{} must hold at least one [time, value]", where));
    }
    return points;
}

geo_point read_point(const reporter& report, const toml::node& node, const std::vector<double>& row, size_t first,
                     const std::string& where) {
    const geo_point point{row[first], row[first + 1]};
    if (std::fabs(point.latitude) > 90.0 || std::fabs(point.longitude) > 180.0) {
        report.fail(node, fmt::format("{} holds a point off the globe ({:g}, {:g})", where, point.latitude,
                                      point.longitude));
    }
    return point;
}

// Visits each entry of an array of tables (`key = [{...}, ...]` or `[[section.key]]`).
template <class Visit>
void for_each_table(table_reader& parent, std::string_view key, Visit visit) {
    const toml::array* entries = parent.array(key);
    if (entries == nullptr) {
        return;
    }
    const std::string where = fmt::format("{}.{}", parent.where(), key);
    for (const toml::node& node : *entries) {
        if (!node.is_table()) {
            parent.report().fail(node, fmt::format("each entry of {} must be a table, not {}", where, type_name(node)));
        }
        table_reader entry(parent.report(), *node.as_table(), where);
        visit(entry, node);
        entry.reject_unknown_keys();
    }
}

time_window read_window(table_reader& table, const toml::node& node) {
    time_window window;
    window.from_s = table.non_negative("from", 0.0);
    window.to_s = table.number("to", FOREVER);
    if (window.to_s <= window.from_s) {
        table.report().fail(node, fmt::format("'to' in {} must lie after 'from'", table.where()));
    }
    return window;
}

// Every fault entry names its kind first.
template <class Kind>
Kind fault_kind(table_reader& table, const toml::node& node, std::initializer_list<std::pair<const char*, Kind>> kinds) {
    if (!table.has("kind")) {
        table.report().fail(node, fmt::format("each entry of {} needs a 'kind'", table.where()));
    }
    return table.choice("kind", kinds.begin()->second, kinds);
}

void read_settings(table_reader& table, ride_settings& settings) {
    settings.wait_short_us = table.positive("wait_short_us", settings.wait_short_us);
    settings.clock_start_ms = static_cast<uint32_t>(table.integer("clock_start_ms", 0, 0, UINT32_MAX));
    settings.speed_unit =
        table.choice<std::string>("speed_unit", settings.speed_unit, {{"mph", "mph"}, {"km/h", "km/h"}});
}

void read_button(table_reader& table, button_setup& button) {
    double previous_s = 0.0;
    for_each_table(table, "presses", [&](table_reader& entry, const toml::node& node) {
        if (!entry.has("at")) {
            entry.report().fail(node, "each press needs 'at', its time in seconds");
        }
        button_press press;
        press.at_s = entry.non_negative("at", 0.0);
        press.hold_s = entry.positive("hold", press.hold_s);
        check_time(entry.report(), node, press.at_s, previous_s, entry.where());
        previous_s = press.at_s;
        button.presses.push_back(press);
    });
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        button_fault fault;
        const std::string kind = fault_kind<std::string>(entry, node, {{"bounce", "bounce"}, {"stuck", "stuck"}});
        fault.window = read_window(entry, node);
        if (kind == "bounce") {
            fault.kind = button_fault_kind::bounce;
            fault.bounce_ms = entry.positive("bounce_ms", fault.bounce_ms);
            fault.period_ms = entry.positive("period_ms", fault.period_ms);
        } else {
            fault.kind = entry.choice("level", button_fault_kind::stuck_pressed,
                                      {{"pressed", button_fault_kind::stuck_pressed},
                                       {"released", button_fault_kind::stuck_released}});
        }
        button.faults.push_back(fault);
    });
}

void read_throttle(table_reader& table, throttle_setup& throttle) {
    const bool counts = table.choice("unit", false, {{"fraction", false}, {"count", true}});
    throttle.counts = read_timeline(table, "timeline", 0.0, counts ? 1.0e9 : 1.0e6);
    if (!counts) {
        for (timeline_point& point : throttle.counts) {
            point.value *= 4095.0;
        }
    }
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        throttle_fault fault;
        fault.kind = fault_kind<throttle_fault_kind>(entry, node, {{"over-range", throttle_fault_kind::over_range},
                                              {"open-circuit", throttle_fault_kind::open_circuit}});
        fault.window = read_window(entry, node);
        if (fault.kind == throttle_fault_kind::over_range) {
            fault.count = static_cast<uint32_t>(entry.integer("count", 8190, 4096, UINT32_MAX));
        } else {
            fault.count = entry.choice("reads", 0U, {{"low", 0U}, {"high", 4095U}});
        }
        throttle.faults.push_back(fault);
    });
}

void read_battery(table_reader& table, battery_setup& battery) {
    battery.start_pct = table.non_negative("start_pct", battery.start_pct);
    battery.drain_pct_per_s = table.non_negative("drain_pct_per_min", 0.0) / 60.0;
    battery.drain_pct_per_m = table.non_negative("drain_pct_per_km", 0.0) / 1000.0;
    if (table.has("counts") && (table.has("start_pct") || table.has("drain_pct_per_min") || table.has("drain_pct_per_km"))) {
        table.report().fail(*table.find("counts"),
                            "[battery] takes either 'counts' or a start charge and drain, not both");
    }
    battery.counts = read_timeline(table, "counts", 0.0, UINT32_MAX);
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        fault_kind<std::string>(entry, node, {{"sag", "sag"}});
        battery_sag sag;
        sag.window = read_window(entry, node);
        sag.pct_at_full_load = entry.non_negative("pct", sag.pct_at_full_load);
        battery.sags.push_back(sag);
    });
}

void read_position(table_reader& table, position_setup& position) {
    const reporter& report = table.report();
    if (const toml::array* route = table.array("route")) {
        for (const toml::node& node : *route) {
            position.route.push_back(
                read_point(report, node, number_row(report, node, 2, "[latitude, longitude]", "position.route"), 0,
                           "position.route"));
        }
        if (position.route.empty()) {
            report.fail(*table.find("route"), "position.route must hold at least one [latitude, longitude]");
        }
    }
    if (const toml::array* fixes = table.array("fixes")) {
        if (!position.route.empty()) {
            report.fail(*table.find("fixes"), "[position] takes either a 'route' or 'fixes', not both");
        }
        for (const toml::node& node : *fixes) {
            const std::vector<double> row = number_row(report, node, 3, "[time, latitude, longitude]", "position.fixes");
            check_time(report, node, row[0], position.fixes.empty() ? 0.0 : position.fixes.back().time_s,
                       "position.fixes");
            position.fixes.push_back({row[0], read_point(report, node, row, 1, "position.fixes")});
        }
        if (position.fixes.empty()) {
            report.fail(*table.find("fixes"), "position.fixes must hold at least one [time, latitude, longitude]");
        }
    }
    if (const toml::node* start = table.find("start")) {
        position.start = read_point(report, *start, number_row(report, *start, 2, "[latitude, longitude]", "position.start"),
                                    0, "position.start");
    }
    position.heading_deg = table.number("heading", position.heading_deg);
    for_each_table(table, "faults", [&](table_reader& entry, const toml::node& node) {
        position_fault fault;
        fault.kind = fault_kind<position_fault_kind>(entry, node,
                                {{"nan", position_fault_kind::not_a_number}, {"inf", position_fault_kind::infinite},
                                 {"frozen", position_fault_kind::frozen}, {"zero", position_fault_kind::all_zero},
                                 {"jump", position_fault_kind::jump}, {"noise", position_fault_kind::noise}});
        fault.window = read_window(entry, node);
        if (fault.kind == position_fault_kind::jump) {
            fault.offset.latitude = entry.number("latitude", 0.0);
            fault.offset.longitude = entry.number("longitude", 0.0);
        } else if (fault.kind == position_fault_kind::noise) {
            fault.noise_m = entry.positive("metres", fault.noise_m);
            fault.seed = static_cast<uint64_t>(entry.integer("seed", 1, 0, INT64_MAX));
        }
        position.faults.push_back(fault);
    });
}

hostkit::zone zone_by_name(const table_reader& table, const toml::node& node, const std::string& name) {
    if (name == hostkit::zone_name(hostkit::zone::none)) {
        return hostkit::zone::none;
    }
    std::string names = fmt::format("'{}'", hostkit::zone_name(hostkit::zone::none));
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        if (name == zone_name(box.area)) {
            return box.area;
        }
        names += fmt::format(", '{}'", zone_name(box.area));
    }
    table.report().fail(node, fmt::format("unknown zone '{}' (zones: {})", name, names));
}

std::string describe(const expectation& check) {
    std::string when;
    if (check.at_instant) {
        when = fmt::format("at {}", seconds(check.window.from_s));
    } else if (check.window.from_s > 0.0 || check.window.to_s < FOREVER) {
        when = check.window.to_s < FOREVER
                   ? fmt::format("between {} and {}", seconds(check.window.from_s), seconds(check.window.to_s))
                   : fmt::format("from {} on", seconds(check.window.from_s));
    }
    const bool whole_ride = when.empty();
    const std::string lead = whole_ride ? "" : when + " ";
    const char* stays = check.at_instant ? "is" : "stays";
    switch (check.kind) {
        case expectation_kind::speed_at_most:
            return fmt::format("{}the speed {} at most {:.1f}", lead, stays, check.value);
        case expectation_kind::speed_at_least:
            return fmt::format("{}the speed {} at least {:.1f}", lead, stays, check.value);
        case expectation_kind::display_shows:
            return fmt::format("{}the display shows '{}'", lead, check.text);
        case expectation_kind::alert_once:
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
            return fmt::format("{}exactly {} refusal{} appear{}", lead, check.count, check.count == 1 ? "" : "s", check.count == 1 ? "s" : "");
    }
    return "?";
}

expectation read_expectation(table_reader& table, const toml::node& node) {
    expectation check;
    check.line = static_cast<int>(node.source().begin.line);
    const reporter& report = table.report();
    if (table.has("at") && table.has("between")) {
        report.fail(*table.find("between"), "an expectation takes 'at' or 'between', not both");
    }
    if (table.has("at")) {
        check.at_instant = true;
        check.window.from_s = table.non_negative("at", 0.0);
        check.window.to_s = check.window.from_s;
    }
    if (const toml::node* between = table.find("between")) {
        const std::vector<double> row = number_row(report, *between, 2, "[from, to]", "'between'");
        if (row[0] < 0.0 || row[1] <= row[0]) {
            report.fail(*between, "'between' must be [from, to] with 0 <= from < to");
        }
        check.window = {row[0], row[1]};
    }

    static constexpr const char* CHECKS[] = {"speed_at_most", "speed_at_least", "display", "alert",
                                             "never_moves_in", "lock", "zone", "refusals"};
    const char* chosen = nullptr;
    for (const char* name : CHECKS) {
        if (table.has(name)) {
            if (chosen != nullptr) {
                report.fail(*table.find(name),
                            fmt::format("an expectation checks one thing: '{}' and '{}' are both given", chosen, name));
            }
            chosen = name;
        }
    }
    if (chosen == nullptr) {
        report.fail(node, "an expectation needs one of speed_at_most, speed_at_least, display, alert, "
                          "never_moves_in, lock, zone, refusals");
    }
    const std::string what = chosen;
    const toml::node& value = *table.find(what);
    if (what == "speed_at_most" || what == "speed_at_least") {
        check.kind = what == "speed_at_most" ? expectation_kind::speed_at_most : expectation_kind::speed_at_least;
        check.value = table.number(value, what);
    } else if (what == "display") {
        check.kind = expectation_kind::display_shows;
        check.text = table.text(what, "");
        if (check.text.empty()) {
            report.fail(value, "'display' needs the text the rider should see");
        }
    } else if (what == "alert") {
        check.kind = table.choice("alert", expectation_kind::alert_once,
                                  {{"once", expectation_kind::alert_once}, {"never", expectation_kind::no_alert}});
    } else if (what == "never_moves_in") {
        check.kind = expectation_kind::never_moves_in;
        check.zone = zone_by_name(table, value, table.text(what, ""));
    } else if (what == "lock") {
        check.kind = table.choice("lock", expectation_kind::locked,
                                  {{"locked", expectation_kind::locked}, {"unlocked", expectation_kind::unlocked}});
    } else if (what == "zone") {
        check.kind = expectation_kind::in_zone;
        check.zone = zone_by_name(table, value, table.text(what, ""));
    } else {
        check.kind = expectation_kind::refusals;
        check.count = static_cast<int>(table.integer(what, 0, 0, 1000000));
    }
    const bool instant_allowed = check.kind != expectation_kind::alert_once && check.kind != expectation_kind::no_alert &&
                                 check.kind != expectation_kind::never_moves_in && check.kind != expectation_kind::refusals;
    if (check.at_instant && !instant_allowed) {
        report.fail(*table.find("at"), fmt::format("'{}' is checked over a span: use 'between', not 'at'", what));
    }
    check.description = table.text("description", describe(check));
    return check;
}

scenario read_document(const toml::table& document, const std::string& file) {
    const reporter report(file);
    table_reader top(report, document, "the scenario");
    scenario ride;
    ride.file = file;
    ride.name = top.text("name", std::filesystem::path(file).stem().string());
    if (!top.has("end")) {
        report.fail(toml::source_region{{1, 1}, {1, 1}, nullptr},
                    "the scenario needs 'end', the time in seconds the ride stops at");
    }
    ride.end_s = top.positive("end", ride.end_s);

    const auto section = [&](std::string_view key, auto read) {
        if (const toml::table* table = top.subtable(key)) {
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
    for_each_table(top, "expect", [&](table_reader& entry, const toml::node& node) {
        ride.expectations.push_back(read_expectation(entry, node));
    });
    top.reject_unknown_keys();
    for (const expectation& check : ride.expectations) {
        if (check.window.from_s > ride.end_s) {
            throw scenario_error(fmt::format("{}:{}:1: the expectation '{}' starts after the ride ends at {}", file,
                                             check.line, check.description, seconds(ride.end_s)));
        }
    }
    return ride;
}

}  // namespace

scenario read_scenario_text(std::string_view text, const std::string& file) {
    return read_document(hostkit::parse_toml_text(text, file), file);
}

scenario read_scenario_file(const std::filesystem::path& path) {
    return read_scenario_text(hostkit::read_toml_source(path, "scenario file"), path.string());
}

}  // namespace vqsim
