/*
 * Turns the ride's cycle samples, monitor findings and verdicts into a stream of events for a
 * sink, and adds up the summary alongside. Events come from differences: the previous zone, lamps,
 * overflow and fault states are remembered and compared with the new sample, so samples must
 * arrive in ride order. One event object is refilled for each telling, which reuses its text
 * storage. Verdicts come last, as they are stamped with the duration that the samples or on_end
 * have put in the summary.
 */
#include "sim/ride/ride_narrator.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vqsim {

namespace {
using hostkit::zone;

constexpr size_t EVENT_TEXT_RESERVED = 256;

// A fault started by a zone or a speed has no fixed times to quote, so its condition is described
// instead: speed 20 lasting 5 s gives "at speed 20 for 5 s". A timed fault leaves the switch and
// is told by its window, such as "from 10 s to 12 s", or "from 10 s on" when it has no end.
std::string window_text(const time_window& window, const fault_start& start) {
    const std::string lasting = start.lasting_s < FOREVER ? fmt::format(" for {:g} s", start.lasting_s) : "";
    switch (start.kind) {
        case fault_start_kind::zone_entry:
            return fmt::format("on entering the {} zone{}", zone_name(start.zone), lasting);
        case fault_start_kind::speed_reached: return fmt::format("at speed {:g}{}", start.speed, lasting);
        case fault_start_kind::at_time: break;
    }
    return window.to_s < FOREVER ? fmt::format("from {:g} s to {:g} s", window.from_s, window.to_s)
                                 : fmt::format("from {:g} s on", window.from_s);
}

const char* button_fault_name(button_fault_kind kind) {
    switch (kind) {
        case button_fault_kind::bounce: return "lock button bounces";
        case button_fault_kind::stuck_pressed: return "lock button stuck pressed";
        case button_fault_kind::stuck_released: return "lock button stuck released";
    }
    // Reached just for a value outside the enumeration, as the switch returns for the kinds it
    // lists.
    return "lock button";
}

const char* position_fault_name(position_fault_kind kind) {
    switch (kind) {
        case position_fault_kind::not_a_number: return "reports NaN";
        case position_fault_kind::infinite: return "reports infinite coordinates";
        case position_fault_kind::frozen: return "frozen";
        case position_fault_kind::all_zero: return "replies all zero bytes";
        case position_fault_kind::jump: return "jumps";
        case position_fault_kind::noise: return "noisy";
        case position_fault_kind::shift: return "shifts its bytes";
        case position_fault_kind::repeat: return "repeats a byte";
    }
    return "?";
}
}  // namespace

// Each mark keeps a pointer to its fault's window inside the scenario, so the scenario must
// outlive the narrator and its fault lists must not be resized. The pointer also means that a
// later change to that window is seen. Faults that change in the same cycle are told in the order
// they are added here: button, throttle, battery, position, clock.
ride_narrator::ride_narrator(const scenario& ride, event_sink tell) : tell_(std::move(tell)) {
    // Works for any fault type that has a window and a start, which is why the battery's sags can
    // pass through it too.
    const auto mark = [this](std::string name, const auto& fault) {
        faults_.push_back({fmt::format("{}, {}", name, window_text(fault.window, fault.start)), &fault.window});
    };
    for (const button_fault& fault : ride.button.faults) {
        mark(button_fault_name(fault.kind), fault);
    }
    for (const throttle_fault& fault : ride.throttle.faults) {
        mark(fmt::format("throttle {} (reads {})",
                         fault.kind == throttle_fault_kind::over_range ? "over range" : "open circuit", fault.count),
             fault);
    }
    for (const battery_sag& sag : ride.battery.sags) {
        mark(fmt::format("battery sags under load ({:g}% at full output)", sag.pct_at_full_load), sag);
    }
    for (const position_fault& fault : ride.position.faults) {
        mark(fmt::format("position receiver {}", position_fault_name(fault.kind)), fault);
    }
    for (const clock_fault& fault : ride.clock.faults) {
        mark(fault.kind == clock_fault_kind::stall ? std::string("clock stalls")
                                                   : fmt::format("clock jumps by {} ms", fault.jump_ms),
             fault);
    }
    summary_.scenario_name = ride.name;
    summary_.speed_unit = ride.settings.speed_unit;
    event_.text.reserve(EVENT_TEXT_RESERVED);
    for (std::string* line : {&event_.display_line1, &event_.display_line2}) {
        line->reserve(2 * hostkit::DISPLAY_COLUMNS);
    }
}

// Fills the shared event from the sample and sends it on at once. The arguments are formatted
// straight into the kept text, so they must not refer to event_.text, which is cleared first.
template <class... Args>
void ride_narrator::tell(event_kind kind, const cycle_sample& sample, fmt::format_string<Args...> format,
                         Args&&... args) {
    event_.kind = kind;
    event_.time_s = sample.time_s;
    event_.cycle = sample.cycle;
    event_.latitude = sample.latitude;
    event_.longitude = sample.longitude;
    event_.text.clear();
    fmt::format_to(std::back_inserter(event_.text), format, std::forward<Args>(args)...);
    if (event_.shows_display()) {
        event_.display_line1.assign(sample.display_line1);
        event_.display_line2.assign(sample.display_line2);
    } else {
        // Without this, lines from an earlier display event would travel on with an event that
        // shows none.
        event_.display_line1.clear();
        event_.display_line2.clear();
    }
    tell_(event_);
}

void ride_narrator::on_startup_display(double time_s, const geo_point& where, std::string_view line1,
                                       std::string_view line2) {
    event_.kind = event_kind::display;
    event_.time_s = time_s;
    // Cycles count from 1, so 0 marks an event from before the first. There is no sample yet,
    // which is why tell is not used.
    event_.cycle = 0;
    event_.latitude = where.latitude;
    event_.longitude = where.longitude;
    event_.text.clear();
    event_.display_line1.assign(line1);
    event_.display_line2.assign(line2);
    tell_(event_);
}

void ride_narrator::tell_events(const cycle_sample& sample) {
    if (sample.zone != previous_zone_) {
        tell_zone_change(sample);
    }
    tell_presses_and_lamps(sample);
    if (sample.display_changed) {
        // The text stays empty because the two display lines carry the news.
        tell(event_kind::display, sample, "");
    }
    // A run of overflowing cycles is told once: if cycles 5, 6 and 7 overflow, cycle 5 gives an
    // event, and a cycle without overflow must pass before the next one.
    if (sample.display_overflowed && !previous_overflow_) {
        tell(event_kind::display_overflow, sample, "a line ran past column {}", hostkit::DISPLAY_COLUMNS);
    }
    previous_overflow_ = sample.display_overflowed;
    if (!sample.alert_text.empty()) {
        tell_alert(sample);
    }
    tell_fault_marks(sample);
}

// Going straight from one zone to another gives an exit and then an entry. Both quote the sample's
// limit, which is the one now in force, so the exit does not show the limit of the zone left
// behind.
void ride_narrator::tell_zone_change(const cycle_sample& sample) {
    if (previous_zone_ != zone::none) {
        tell(event_kind::zone_exit, sample, "left the {} zone (limit {:.1f})", zone_name(previous_zone_),
             sample.speed_limit);
    }
    if (sample.zone != zone::none) {
        tell(event_kind::zone_entry, sample, "entered the {} zone (limit {:.1f})", zone_name(sample.zone),
             sample.speed_limit);
    }
    previous_zone_ = sample.zone;
}

// An accepted press shows in its effect: a lock change, or a refusal
// stamped with a second clock reading.
void ride_narrator::tell_presses_and_lamps(const cycle_sample& sample) {
    // The locked lamp stands for the lock state, so a lamp that differs from the last sample's is
    // counted as one lock change.
    const bool lock_changed = sample.locked_lamp != previous_locked_;
    if (lock_changed) {
        ++summary_.lock_changes;
        tell(event_kind::press, sample, "press accepted: {}", sample.locked_lamp ? "locks" : "unlocks");
        tell(sample.locked_lamp ? event_kind::lock : event_kind::unlock, sample, "{} at speed {:.2f}",
             sample.locked_lamp ? "locked" : "unlocked", sample.commanded_speed);
    }
    if (sample.refusal_posted) {
        tell_refusal(sample);
    }
    // Either lamp differing brings the code here, so storing both previous states inside the
    // branch is enough to keep them current.
    if (lock_changed || sample.unlocked_lamp != previous_unlocked_) {
        tell(event_kind::lamps, sample, "unlocked lamp {}, locked lamp {}", sample.unlocked_lamp ? "on" : "off",
             sample.locked_lamp ? "on" : "off");
        previous_locked_ = sample.locked_lamp;
        previous_unlocked_ = sample.unlocked_lamp;
    }
}

// One refusal gives two events, the accepted press and then its outcome. Outside the zones the
// last two pieces are empty, so a speed of 12.5 reads "refused at speed 12.50 outside every zone".
void ride_narrator::tell_refusal(const cycle_sample& sample) {
    ++summary_.refusals;
    tell(event_kind::press, sample, "press accepted: refused");
    const bool outside = sample.zone == zone::none;
    tell(event_kind::refusal, sample, "refused at speed {:.2f} {}{}{}", sample.commanded_speed,
         outside ? "outside every zone" : "in the ", outside ? std::string_view() : zone_name(sample.zone),
         outside ? "" : " zone");
}

void ride_narrator::tell_alert(const cycle_sample& sample) {
    // A negative time means no alert so far, so later alerts are told but leave the first one's
    // time in place.
    if (summary_.alert_time_s < 0.0) {
        summary_.alert_time_s = sample.time_s;
    }
    tell(event_kind::alert, sample, "alert line: \"{}\" at battery {:.1f}%", sample.alert_text, sample.battery_pct);
}

void ride_narrator::tell_fault_marks(const cycle_sample& sample) {
    for (fault_mark& mark : faults_) {
        // Judged at the cycle's start time, so a window from 10.02 s to 10.05 s between cycles
        // starting at 10.00 s and 10.10 s gives no event.
        const bool active = mark.window->contains(sample.time_s);
        if (active != mark.active) {
            mark.active = active;
            tell(event_kind::fault, sample, "{}: {}", active ? "fault begins" : "fault ends", mark.name);
        }
    }
}

void ride_narrator::on_finding(const monitor_finding& finding, double time_s) {
    event_.kind = event_kind::finding;
    event_.time_s = time_s;
    // The number of the last cycle added to the summary, so it depends on whether add_to_summary
    // has already run for the current one.
    event_.cycle = summary_.cycles;
    event_.latitude = finding.latitude;
    event_.longitude = finding.longitude;
    event_.text.assign(finding.text);
    event_.display_line1.clear();
    event_.display_line2.clear();
    tell_(event_);
}

void ride_narrator::on_findings(std::span<const monitor_finding> findings) {
    // Replaces the whole list, so the last call decides what the summary holds. The findings are
    // copied because a span does not own them.
    summary_.findings.assign(findings.begin(), findings.end());
}

void ride_narrator::on_end(double time_s) {
    // A ride that ended before completing a cycle was start-up throughout. Otherwise
    // add_to_summary has set both times already.
    if (summary_.cycles == 0) {
        summary_.startup_s = time_s;
        summary_.duration_s = time_s;
    }
}

// The sample's distance is a running total, so the zone gets the difference: 100.0 m followed by
// 102.5 m adds 2.5 m. Each sample must be added once and in order, or that difference goes to the
// wrong zone. A cycle counts wholly towards the one zone its sample names.
void ride_narrator::add_to_summary(const cycle_sample& sample) {
    if (sample.cycle == 1) {
        summary_.startup_s = sample.time_s;  // the splash, before the first cycle
    }
    zone_totals& totals = summary_.per_zone[hostkit::zone_index(sample.zone)];
    totals.time_s += sample.duration_s;
    totals.distance_m += sample.distance_m - previous_distance_m_;
    totals.top_speed = std::max(totals.top_speed, sample.vehicle_speed);
    previous_distance_m_ = sample.distance_m;
    summary_.top_speed = std::max(summary_.top_speed, sample.vehicle_speed);
    // The end of this cycle on the ride's clock, so the start-up is included: a cycle from 12.0 s
    // lasting 0.1 s gives 12.1 s.
    summary_.duration_s = sample.time_s + sample.duration_s;
    summary_.cycles = sample.cycle;
    summary_.distance_m = sample.distance_m;
}

void ride_narrator::on_verdicts(std::vector<expectation_result> verdicts) {
    // The verdicts are moved, so the loop has to read them from the summary; the parameter no
    // longer holds them.
    summary_.expectations = std::move(verdicts);
    for (const expectation_result& result : summary_.expectations) {
        event_.kind = event_kind::expectation;
        event_.time_s = summary_.duration_s;
        // Undecided is tested first, so such a result is never told as passed or failed, whatever
        // its passed flag says.
        event_.text = fmt::format("{}: {}{}{}", result.undecided ? "UNDECIDED" : result.passed ? "passed" : "FAILED",
                                  result.description, result.passed ? "" : ": ", result.detail);
        event_.display_line1.clear();
        event_.display_line2.clear();
        tell_(event_);
    }
}

}  // namespace vqsim
