/*
 * Turns the timed actions of a live ride into the text of a scenario file that replays them. One
 * pass over the actions sorts them into presses, throttle points, turns and carries, which are
 * then joined with the start, settings and battery of the base scenario. The actions must come in
 * time order, since the lever position and an open hold are carried from one to the next.
 */
#include "sim/drive/session_recording.h"

#include <algorithm>
#include <sstream>
#include <toml++/toml.h>

namespace vqsim {

namespace {

toml::array row(std::initializer_list<double> values) {
    toml::array numbers;
    for (const double value : values) {
        numbers.push_back(value);
    }
    return numbers;
}

}  // namespace

std::string session_scenario(const scenario& base, const std::vector<std::pair<double, rider_actions>>& taken,
                             double end_s, bool& battery_changed) {
    battery_changed = false;
    std::vector<button_press> presses;
    // Below 0 means no hold is open.
    double held_since_s = -1.0;  // the hold key's press, while the button is held
    toml::array throttle;
    throttle.push_back(row({0.0, 0.0}));
    double lever = 0.0;
    toml::array turns;
    toml::array carries;
    for (const auto& [time_s, actions] : taken) {
        if (actions.press) {
            presses.push_back({time_s, TAP_HOLD_S});
        }
        // A second hold while one is open keeps the first start time, and a release without a hold
        // is ignored.
        if (actions.hold && *actions.hold && held_since_s < 0.0) {
            held_since_s = time_s;
        } else if (actions.hold && !*actions.hold && held_since_s >= 0.0) {
            // Held at 12.0 and released at 15.5 gives a press at 12.0 for 3.5 s. The floor keeps
            // the length above zero when both fall at the same time.
            presses.push_back({held_since_s, std::max(time_s - held_since_s, 1e-9)});
            held_since_s = -1.0;
        }
        // Timelines are read linearly between points, so one point alone would make a ramp. Moving
        // from 0.0 to 0.1 at 5 s writes (5, 0.0) and (5, 0.1): just before 5 s the lever reads
        // 0.0, and from 5 s on 0.1.
        if (actions.throttle) {
            // A step: the lever is where it was up to this time, and where it is put from then on.
            throttle.push_back(row({time_s, lever}));
            throttle.push_back(row({time_s, *actions.throttle}));
            lever = *actions.throttle;
        }
        if (actions.heading_deg) {
            turns.push_back(row({time_s, *actions.heading_deg}));
        }
        if (actions.place) {
            carries.push_back(row({time_s, actions.place->latitude, actions.place->longitude}));
        }
        // Stays set once any action has a net change; steps that cancel out within one action do
        // not count.
        battery_changed = battery_changed || actions.battery_change_pct != 0.0;
    }
    // A button still held when the ride ends is released at its end.
    if (held_since_s >= 0.0) {
        presses.push_back({held_since_s, std::max(end_s - held_since_s, 1e-9)});
    }
    // A hold is added only at its release, so a tap at 4 s during a hold from 2 s to 6 s would
    // stand before it. Sorting restores the order of starts.
    std::stable_sort(presses.begin(), presses.end(),
                     [](const button_press& a, const button_press& b) { return a.at_s < b.at_s; });
    toml::array press_tables;
    for (const button_press& press : presses) {
        press_tables.push_back(toml::table{{"at", press.at_s}, {"hold", press.hold_s}});
    }

    toml::table position{{"start", row({base.position.start.latitude, base.position.start.longitude})},
                         {"heading", base.position.heading_deg}};
    // Turns, carries and presses are left out when there are none, rather than written as empty
    // arrays.
    if (!turns.empty()) {
        position.insert("turns", turns);
    }
    if (!carries.empty()) {
        position.insert("carries", carries);
    }
    // The drain is kept per second but written per minute: 0.05 becomes 3.
    toml::table file{
        {"name", "recorded drive session"},
        {"end", end_s},
        {"settings", toml::table{{"wait_short_us", base.settings.wait_short_us},
                                 {"clock_start_ms", static_cast<int64_t>(base.settings.clock_start_ms)},
                                 {"speed_unit", base.settings.speed_unit}}},
        {"throttle", toml::table{{"timeline", throttle}}},
        {"battery", toml::table{{"start_pct", base.battery.start_pct},
                                {"drain_pct_per_min", base.battery.drain_pct_per_s * 60.0}}},
        {"position", position},
    };
    if (!press_tables.empty()) {
        file.insert("button", toml::table{{"presses", press_tables}});
    }
    std::ostringstream text;
    // The first line is a TOML comment, so the file still parses with it.
    text << "# A drive session, recorded by vq-sim drive --record: `vq-sim run` replays it.\n" << file << "\n";
    return text.str();
}

}  // namespace vqsim
