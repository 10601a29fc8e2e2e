/*
 * Turns text such as throttle=0.5,1 into values, expands these into numbered runs, and rides a
 * scenario once per run to collect verdicts. Grid text goes through parse_grid to grid_runs and
 * random text through parse_range to random_runs; the two must not be mixed, because a
 * sweep_values holds a list in one case and a low and high pair in the other. Both paths end in
 * ride_sweep, which applies each run to its own copy of the base scenario and judges the outcome.
 * Bounds are checked while parsing, and later steps take the values as they are.
 */
#include "sim/sweep/sweep.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <random>

#include "hostkit/controller_library.h"
#include "sim/ride/ride_session.h"

namespace vqsim {

namespace {

// Caps one FROM:TO:STEP axis, the product of a grid's axes and the count of a random sweep.
constexpr size_t MAX_RUNS = 100000;

// Both bounds are inclusive.
struct setting_info {
    sweep_setting setting;
    const char* name;
    double low;
    double high;
};

// Heading reaches past a full turn on both sides, so a range can cross north without wrapping, as
// in 350:370.
constexpr setting_info SETTINGS[] = {
    {sweep_setting::throttle, "throttle", 0.0, 1.0},
    {sweep_setting::heading, "heading", -360.0, 720.0},
    {sweep_setting::latitude, "latitude", -90.0, 90.0},
    {sweep_setting::longitude, "longitude", -180.0, 180.0},
    {sweep_setting::fault_time, "fault_time", 0.0, MAX_TIME_S},
};

const setting_info& info_of(sweep_setting setting) {
    for (const setting_info& info : SETTINGS) {
        if (info.setting == setting) {
            return info;
        }
    }
    return SETTINGS[0];
}

// The whole text must be consumed, so 0.5x is refused because parsing stops at the x. from_chars
// also accepts inf and nan, which the isfinite test turns away. `whole` serves the message alone.
double number(const std::string& text, const std::string& whole) {
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        throw sweep_error(fmt::format("'{}': '{}' is not a number", whole, text));
    }
    return value;
}

// Empty parts are kept: 1,,2 gives three parts and an empty text gives one empty part. number()
// then refuses them, so a stray separator is reported instead of skipped.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(text.substr(start));
    return parts;
}

// NAME=REST: the setting and the text after '='.
std::pair<const setting_info*, std::string> named(const std::string& text) {
    // Without an '=' this is npos and the name becomes the whole text, so a bare throttle would
    // match the table; the loop therefore tests `equals` as well.
    const size_t equals = text.find('=');
    const std::string name = text.substr(0, equals);
    for (const setting_info& info : SETTINGS) {
        if (name == info.name && equals != std::string::npos) {
            return {&info, text.substr(equals + 1)};
        }
    }
    std::string names;
    for (const setting_info& info : SETTINGS) {
        names += fmt::format("{}{}", names.empty() ? "" : ", ", info.name);
    }
    throw sweep_error(fmt::format("'{}' must be NAME=VALUES with NAME one of {}", text, names));
}

void check_bounds(const setting_info& info, double value, const std::string& whole) {
    if (value < info.low || value > info.high) {
        throw sweep_error(fmt::format("'{}': {} must be from {:g} to {:g}", whole, info.name, info.low, info.high));
    }
}

// A double in [0, 1) from the generator's bits, the same everywhere (the
// standard's distributions are not).
double uniform(std::mt19937_64& bits) {
    // The top 53 bits fill a double's precision exactly, and the factor is 2 to the power -53. The
    // largest result is (2^53 - 1) / 2^53, still below 1.
    return static_cast<double>(bits() >> 11) * (1.0 / 9007199254740992.0);
}

}  // namespace

const char* sweep_setting_name(sweep_setting setting) { return info_of(setting).name; }

sweep_values parse_grid(const std::string& text) {
    const auto [info, rest] = named(text);
    sweep_values grid{info->setting, {}};
    const std::vector<std::string> steps = split(rest, ':');
    if (steps.size() == 3) {
        const double from = number(steps[0], text);
        const double to = number(steps[1], text);
        const double step = number(steps[2], text);
        // Checked before the loop, so a tiny step cannot fill memory. 0:99999:1 is just under the
        // limit and gives 100000 values.
        if (step <= 0.0 || to < from || (to - from) / step >= static_cast<double>(MAX_RUNS)) {
            throw sweep_error(fmt::format("'{}' must be FROM:TO:STEP with FROM <= TO and a step above 0", text));
        }
        // Each value is computed from its index, not by a running sum, so rounding errors do not
        // build up. 0:360:45 gives nine values, 0 to 360.
        for (size_t i = 0; from + static_cast<double>(i) * step <= to * (1 + 1e-12) + 1e-12; ++i) {
            grid.values.push_back(from + static_cast<double>(i) * step);
        }
    } else if (steps.size() == 1) {
        for (const std::string& value : split(rest, ',')) {
            grid.values.push_back(number(value, text));
        }
    } else {
        throw sweep_error(fmt::format("'{}' must list values (a,b,c) or give FROM:TO:STEP", text));
    }
    for (const double value : grid.values) {
        check_bounds(*info, value, text);
    }
    return grid;
}

// Equal ends are allowed and pin the setting: heading=90:90 gives 90 in every random run.
sweep_values parse_range(const std::string& text) {
    const auto [info, rest] = named(text);
    const std::vector<std::string> bounds = split(rest, ':');
    if (bounds.size() != 2) {
        throw sweep_error(fmt::format("'{}' must be NAME=LOW:HIGH", text));
    }
    sweep_values range{info->setting, {number(bounds[0], text), number(bounds[1], text)}};
    if (range.values[1] < range.values[0]) {
        throw sweep_error(fmt::format("'{}': LOW must not exceed HIGH", text));
    }
    check_bounds(*info, range.values[0], text);
    check_bounds(*info, range.values[1], text);
    return range;
}

// An empty grid gives one run with no settings, which rides the base scenario unchanged. An axis
// without values makes the total 0, so the loop below never divides by its size.
std::vector<sweep_run> grid_runs(const std::vector<sweep_values>& grid) {
    size_t total = 1;
    for (const sweep_values& axis : grid) {
        total *= axis.values.size();
        if (total > MAX_RUNS) {
            throw sweep_error(fmt::format("the grid holds more than {} runs", MAX_RUNS));
        }
    }
    std::vector<sweep_run> runs;
    for (size_t index = 0; index < total; ++index) {
        sweep_run run{index + 1, {}};
        // The index is read as a number with one digit per axis, the first axis changing fastest.
        // With axes of 2 and 3 values, index 3 gives 3 % 2 = 1, then 3 / 2 = 1 and 1 % 3 = 1: the
        // second value of both.
        size_t rest = index;
        for (const sweep_values& axis : grid) {
            run.settings.emplace_back(axis.setting, axis.values[rest % axis.values.size()]);
            rest /= axis.values.size();
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

std::vector<sweep_run> random_runs(const std::vector<sweep_values>& ranges, size_t count, uint64_t seed) {
    if (count == 0 || count > MAX_RUNS) {
        throw sweep_error(fmt::format("a random sweep makes from 1 to {} runs", MAX_RUNS));
    }
    // One generator serves all runs and is drawn from run by run, so a larger count with the same
    // seed and ranges keeps the earlier runs and adds to them. Reordering the ranges changes which
    // draw each setting gets.
    std::mt19937_64 bits(seed);
    std::vector<sweep_run> runs;
    for (size_t index = 0; index < count; ++index) {
        sweep_run run{index + 1, {}};
        for (const sweep_values& range : ranges) {
            run.settings.emplace_back(range.setting, range.values[0] + uniform(bits) * (range.values[1] - range.values[0]));
        }
        runs.push_back(std::move(run));
    }
    return runs;
}

namespace {

void scale_throttle(scenario& ride, double level) {
    for (timeline_point& point : ride.throttle.counts) {
        point.value *= level;
    }
}

// Heading and start point steer a free-rolling ride alone: a route or fixes say where the vehicle is.
void place_free_ride(scenario& ride, sweep_setting setting, double value) {
    // Tested before anything is written. The conditional below picks the field itself, so a single
    // assignment sets it; longitude is its last branch, so the caller must pass only the three
    // placing settings.
    if (!ride.position.route.empty() || !ride.position.fixes.empty()) {
        throw sweep_error(fmt::format("{} sets where a free-rolling ride goes, and this scenario follows "
                                      "a route or fixes", sweep_setting_name(setting)));
    }
    (setting == sweep_setting::heading    ? ride.position.heading_deg
     : setting == sweep_setting::latitude ? ride.position.start.latitude
                                          : ride.position.start.longitude) = value;
}

// Every fault at a fixed time starts at `start_s` and keeps its length; faults the ride starts stay as they are.
template <class Fault>
void move_faults(std::vector<Fault>& faults, double start_s) {
    for (Fault& fault : faults) {
        if (fault.start.kind == fault_start_kind::at_time) {
            // The length is taken before the window is overwritten: 10 to 14 moved to 30 becomes
            // 30 to 34. Faults that began at different times all begin together afterwards.
            const double length = fault.window.to_s - fault.window.from_s;
            fault.window = {start_s, start_s + length};
        }
    }
}

// A fault list added to the scenario must be added here too, or a fault_time sweep would leave it
// in place.
void move_every_fault(scenario& ride, double start_s) {
    move_faults(ride.button.faults, start_s);
    move_faults(ride.throttle.faults, start_s);
    move_faults(ride.battery.sags, start_s);
    move_faults(ride.position.faults, start_s);
    move_faults(ride.clock.faults, start_s);
}

}  // namespace

scenario apply_run(const scenario& base, const sweep_run& run) {
    // Working on a copy keeps one run's changes out of the next. Settings apply in order, so a
    // repeated throttle multiplies (0.5 twice gives 0.25), while for a repeated heading the last
    // value wins.
    scenario ride = base;
    for (const auto& [setting, value] : run.settings) {
        switch (setting) {
            case sweep_setting::throttle: scale_throttle(ride, value); break;
            case sweep_setting::heading:
            case sweep_setting::latitude:
            case sweep_setting::longitude: place_free_ride(ride, setting, value); break;
            case sweep_setting::fault_time: move_every_fault(ride, value); break;
        }
    }
    return ride;
}

std::string describe_run(const sweep_run& run) {
    std::string text;
    for (const auto& [setting, value] : run.settings) {
        text += fmt::format("{}{}={}", text.empty() ? "" : " ", sweep_setting_name(setting), value);
    }
    return text;
}

namespace {

// A run passes when the controller ran to the ride's end and met every expectation; `why` names the first miss.
run_verdict verdict_of(const sweep_run& run, const ride_outcome& outcome) {
    run_verdict verdict{run, true, ""};
    // Judged before the expectations, so a ride the controller broke off is reported by how it
    // ended and not by an expectation it missed.
    if (outcome.run.end != hostkit::run_end::stopped) {
        verdict.passed = false;
        verdict.why = fmt::format("the controller {}", outcome.run.describe());
        return verdict;
    }
    for (const expectation_result& result : outcome.summary.expectations) {
        if (!result.passed) {
            verdict.passed = false;
            verdict.why = fmt::format("{}: {}", result.description, result.detail);
            break;
        }
    }
    return verdict;
}

}  // namespace

std::vector<run_verdict> ride_sweep(const scenario& base, const std::vector<sweep_run>& runs,
                                    const std::filesystem::path& library,
                                    const std::function<void(const run_verdict&)>& progress) {
    // One instance, restored to its initial data before each run: a load per run would cost more than the ride.
    hostkit::controller_library instance(library);
    std::vector<run_verdict> verdicts;
    for (const sweep_run& run : runs) {
        // A sweep_error thrown here ends the whole sweep; the verdicts gathered so far then reach
        // the caller only through `progress`.
        const scenario ride = apply_run(base, run);
        ride_options options;
        // The session gets a pointer to the shared instance, which is declared outside the loop
        // and so outlives every session.
        options.instance = &instance;
        ride_session session(ride, options);
        run_verdict verdict = verdict_of(run, session.ride());
        // Calling an empty std::function would throw. The call also has to come before the move
        // below, which takes the verdict's contents.
        if (progress) {
            progress(verdict);
        }
        verdicts.push_back(std::move(verdict));
    }
    return verdicts;
}

}  // namespace vqsim
