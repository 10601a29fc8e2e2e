#include "sim/ride/expectation_checker.h"

#include <fmt/format.h>

namespace vqsim {

namespace {
constexpr double SPEED_TOLERANCE = 1e-9;

bool display_contains(const cycle_sample& sample, const std::string& text) {
    if (sample.display_line1.find(text) != std::string::npos || sample.display_line2.find(text) != std::string::npos) {
        return true;
    }
    // A text that spans both lines, written with a line break.
    const size_t line_break = text.find('\n');
    return line_break != std::string::npos && sample.display_line1.ends_with(text.substr(0, line_break)) &&
           sample.display_line2.starts_with(text.substr(line_break + 1));
}

bool condition(const expectation& check, const cycle_sample& sample) {
    switch (check.kind) {
        case expectation_kind::speed_at_most: return sample.commanded_speed <= check.value + SPEED_TOLERANCE;
        case expectation_kind::speed_at_least: return sample.commanded_speed >= check.value - SPEED_TOLERANCE;
        case expectation_kind::display_shows: return display_contains(sample, check.text);
        case expectation_kind::locked: return sample.locked_lamp;
        case expectation_kind::unlocked: return sample.unlocked_lamp;
        case expectation_kind::in_zone: return sample.zone == check.zone;
        case expectation_kind::alert_once:
        case expectation_kind::no_alert:
        case expectation_kind::never_moves_in:
        case expectation_kind::refusals: break;
    }
    return true;
}

// What the condition looked at, for a failure's detail.
std::string describe_observed(const expectation& check, const expectation_checker::observation& seen) {
    std::string out;
    switch (check.kind) {
        case expectation_kind::speed_at_most:
        case expectation_kind::speed_at_least:
            fmt::format_to(std::back_inserter(out), "the speed was {:.2f}", seen.commanded_speed);
            break;
        case expectation_kind::display_shows:
            fmt::format_to(std::back_inserter(out), "the display showed '{}{}{}'", seen.display_line1,
                           seen.display_line2.empty() ? "" : " | ", seen.display_line2);
            break;
        case expectation_kind::locked:
        case expectation_kind::unlocked:
            out += seen.locked_lamp ? "the vehicle was locked" : "the vehicle was unlocked";
            break;
        case expectation_kind::in_zone:
            fmt::format_to(std::back_inserter(out), "the vehicle was in zone {}", zone_name(seen.zone));
            break;
        default: break;
    }
    return out;
}
}  // namespace

expectation_checker::expectation_checker(const std::vector<expectation>& expectations) {
    states_.reserve(expectations.size());
    for (const expectation& check : expectations) {
        states_.emplace_back();
        states_.back().check = &check;
        // Rewritten every cycle until the instant: never regrown.
        states_.back().observed.display_line1.reserve(64);
        states_.back().observed.display_line2.reserve(64);
    }
}

void expectation_checker::fail(state& item, std::string detail) {
    item.decided = true;
    item.failed = true;
    item.detail = std::move(detail);
}

void expectation_checker::check_instant(state& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    if (sample.time_s > check.window.from_s && item.seen) {
        item.decided = true;
        item.failed = !item.holds;
        if (item.failed) {
            item.detail = fmt::format("at {:.3f} s {}", check.window.from_s, describe_observed(check, item.observed));
        }
        return;
    }
    // The last cycle that began by then tells; failing that, the first one.
    item.seen = true;
    item.holds = condition(check, sample);
    if (!item.holds) {
        item.observed.note(sample);
    }
}

void expectation_checker::check_span(state& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    if (!check.window.contains(sample.time_s)) {
        return;
    }
    switch (check.kind) {
        case expectation_kind::display_shows:
            if (display_contains(sample, check.text)) {
                item.seen = true;
                item.decided = true;
            }
            return;
        case expectation_kind::never_moves_in:
            if (sample.zone == check.zone && previous_zone_ == check.zone && sample.distance_m > previous_distance_m_) {
                fail(item, fmt::format("at {:.3f} s the vehicle was moving inside the {} zone at speed {:.2f}",
                                       sample.time_s, zone_name(check.zone), sample.vehicle_speed));
            }
            return;
        case expectation_kind::alert_once:
        case expectation_kind::no_alert:
        case expectation_kind::refusals: return;
        default: break;
    }
    if (!condition(check, sample)) {
        observation seen;
        seen.note(sample);
        fail(item, fmt::format("at {:.3f} s {}", sample.time_s, describe_observed(check, seen)));
    }
}

void expectation_checker::on_cycle(const cycle_sample& sample) {
    for (state& item : states_) {
        if (item.decided) {
            continue;
        }
        if (item.check->at_instant) {
            check_instant(item, sample);
        } else {
            check_span(item, sample);
        }
    }
    previous_distance_m_ = sample.distance_m;
    previous_zone_ = sample.zone;
}

void expectation_checker::on_event(const ride_event& event) {
    for (state& item : states_) {
        const expectation& check = *item.check;
        const bool counted = (event.kind == event_kind::alert && (check.kind == expectation_kind::alert_once ||
                                                                  check.kind == expectation_kind::no_alert)) ||
                             (event.kind == event_kind::refusal && check.kind == expectation_kind::refusals);
        if (!counted) {
            continue;
        }
        if (check.kind == expectation_kind::alert_once) {
            // Once means once in the whole ride, at a time inside the window.
            ++item.count;
            if (item.count == 1) {
                item.first_time_s = event.time_s;
            }
        } else if (check.window.contains(event.time_s)) {
            ++item.count;
            if (item.count == 1) {
                item.first_time_s = event.time_s;
            }
        }
    }
}

void expectation_checker::observation::note(const cycle_sample& sample) {
    commanded_speed = sample.commanded_speed;
    display_line1.assign(sample.display_line1);
    display_line2.assign(sample.display_line2);
    locked_lamp = sample.locked_lamp;
    zone = sample.zone;
}

std::vector<expectation_result> expectation_checker::finish(double end_s) {
    std::vector<expectation_result> results;
    results.reserve(states_.size());
    for (state& item : states_) {
        const expectation& check = *item.check;
        if (!item.decided) {
            if (check.at_instant) {
                item.failed = !item.seen || !item.holds;
                item.detail = !item.seen ? "no cycle ran by then"
                                         : fmt::format("at {:.3f} s {}", check.window.from_s,
                                                       describe_observed(check, item.observed));
            } else {
                switch (check.kind) {
                    case expectation_kind::display_shows:
                        item.failed = true;
                        item.detail = fmt::format("'{}' never appeared", check.text);
                        break;
                    case expectation_kind::alert_once:
                        item.failed = item.count != 1 || !check.window.contains(item.first_time_s);
                        item.detail = item.count == 0 ? "no alert went out"
                                      : item.count > 1
                                          ? fmt::format("the alert went out {} times", item.count)
                                          : fmt::format("the alert went out at {:.3f} s", item.first_time_s);
                        break;
                    case expectation_kind::no_alert:
                        item.failed = item.count > 0;
                        item.detail = fmt::format("the alert went out at {:.3f} s", item.first_time_s);
                        break;
                    case expectation_kind::refusals:
                        item.failed = item.count != check.count;
                        item.detail = fmt::format("{} refusal{} appeared", item.count, item.count == 1 ? "" : "s");
                        break;
                    default: item.failed = false; break;
                }
            }
        }
        if (check.at_instant && check.window.from_s > end_s) {
            item.failed = true;
            item.detail = fmt::format("the ride ended at {:.3f} s", end_s);
        }
        results.push_back({check.description, !item.failed, item.failed ? item.detail : std::string()});
    }
    return results;
}

}  // namespace vqsim
