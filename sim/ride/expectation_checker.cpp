/*
 * Judges a ride's expectations while its cycles and events arrive, and turns them into results at
 * the end. check_cycle rebuilds the shared screen, opens the presses that have come due, then
 * hands each undecided expectation to the instant, timed or span check; on_event counts alerts,
 * refusals and presses and opens faults. Once decided, an expectation is skipped by later cycles
 * and events. finish settles what is left and leaves undecided what a ride cut short did not
 * reach. The distance and zone of the previous cycle are kept for checks that compare two cycles.
 */
#include "sim/ride/expectation_checker.h"

#include <fmt/core.h>

#include <algorithm>
#include <iterator>

#include "sim/record/ground_distance.h"

namespace vqsim {

namespace {
// Absorbs floating-point rounding in the commanded speed: against a limit of 10, a speed of
// 10.0000000005 still passes and 10.00001 does not.
constexpr double SPEED_TOLERANCE = 1e-9;
// Bounds the memory spent on screens shown before the first cycle; further ones are dropped, and
// the earliest are kept.
constexpr size_t STARTUP_SCREENS_KEPT = 64;

// The limit of the zone the controller's fix lies in: the one it applies.
double applied_limit(double latitude, double longitude) {
    return hostkit::speed_limit(hostkit::zone_at(latitude, longitude));
}

// Without a second line no newline is added, so a one-line text in an expectation can equal the
// screen exactly. Assigning into the caller's string lets its buffer be used again.
void join_screen(std::string& screen, std::string_view line1, std::string_view line2) {
    screen.assign(line1);
    if (!line2.empty()) {
        screen += '\n';
        screen.append(line2);
    }
}

// Keeps a failure's detail on one line: a screen of Locked over Press to ride becomes 'Locked |
// Press to ride'.
std::string shown(const std::string& screen) {
    std::string text = screen;
    if (const size_t at = text.find('\n'); at != std::string::npos) {
        text.replace(at, 1, " | ");
    }
    return fmt::format("'{}'", text);
}

// These kinds are the ones whose condition reads screen_; the constructor uses this to learn
// whether the screen must be built at all.
bool is_display_check(expectation_kind kind) {
    return kind == expectation_kind::display_shows || kind == expectation_kind::display_is ||
           kind == expectation_kind::display_matches;
}

// What the condition looked at, for a failure's detail, at full precision.
std::string describe_observed(const expectation& check, const expectation_checker::observation& seen) {
    // Kinds not listed give an empty text; counts, findings and movement in a zone word their
    // details where they are decided.
    switch (check.kind) {
        case expectation_kind::speed_at_most:
        case expectation_kind::speed_at_least: return fmt::format("the speed was {}", seen.commanded_speed);
        case expectation_kind::display_shows:
        case expectation_kind::display_is:
        case expectation_kind::display_matches: return fmt::format("the display showed {}", shown(seen.screen));
        case expectation_kind::motor_is:
        case expectation_kind::motor_at_most:
        case expectation_kind::motor_at_least: return fmt::format("the motor value was {}", seen.motor);
        case expectation_kind::distance_at_least:
        case expectation_kind::distance_at_most:
            return fmt::format("the vehicle had travelled {} m", seen.distance_m);
        case expectation_kind::near_position:
            // Uses the true position, as the condition itself does, while the speed limit below is
            // worked out from the reported fix.
            return fmt::format("the vehicle was at ({}, {}), {} m away", seen.latitude, seen.longitude,
                               ground_distance_m({seen.latitude, seen.longitude}, check.point));
        case expectation_kind::speed_limit_is:
            return fmt::format("the fix ({}, {}) gave the limit {}", seen.reported_latitude, seen.reported_longitude,
                               applied_limit(seen.reported_latitude, seen.reported_longitude));
        case expectation_kind::locked:
        case expectation_kind::unlocked:
            return seen.locked_lamp ? "the vehicle was locked" : "the vehicle was unlocked";
        case expectation_kind::in_zone: return fmt::format("the vehicle was in zone {}", zone_name(seen.zone));
        default: break;
    }
    return "";
}

// Fills the words "after the ..." in a timed expectation's detail.
const char* after_name(const expectation& check) {
    switch (check.after) {
        case after_kind::press: return "press";
        case after_kind::zone_entry: return "zone entry";
        case after_kind::fault_start: return "fault start";
        case after_kind::none: break;
    }
    return "event";
}

// The detail of a timed expectation whose triggering event never came, which counts as a failure
// and not as a pass.
std::string no_occurrence(const expectation& check) {
    switch (check.after) {
        case after_kind::press: return "no press in the span";
        case after_kind::zone_entry: return fmt::format("the vehicle never entered the {} zone in the span",
                                                        zone_name(check.after_zone));
        case after_kind::fault_start: return "no fault started in the span";
        case after_kind::none: break;
    }
    return "";
}

// A display event's two lines, joined as a screen.
std::string event_screen(const ride_event& event) {
    std::string screen;
    join_screen(screen, event.display_line1, event.display_line2);
    return screen;
}
}  // namespace

// The press times must be in ascending order, because check_cycle walks them once with an index
// that only moves forward.
expectation_checker::expectation_checker(const std::vector<expectation>& expectations, std::vector<double> press_times)
    : press_times_(std::move(press_times)) {
    states_.reserve(expectations.size());
    for (const expectation& check : expectations) {
        states_.emplace_back();
        tracked_expectation& item = states_.back();
        // Only a pointer is kept, so the caller's vector must outlive the checker and must not be
        // resized or moved from while it is in use.
        item.check = &check;
        // Rewritten every cycle until the instant: never regrown.
        item.observed.screen.reserve(64);
        // The pattern is compiled once, here, so a malformed one throws during construction and
        // not in the middle of a ride.
        if (check.kind == expectation_kind::display_matches) {
            item.pattern.emplace(check.text);
            item.matched_screen.reserve(64);
        }
        // One display check is enough to have the lines joined every cycle; with none, screen_
        // stays empty and that work is saved.
        watches_display_ = watches_display_ || is_display_check(check.kind);
    }
    screen_.reserve(64);
}

// Settles the expectation for good: a later cycle that meets the condition cannot undo the
// failure, since decided items are skipped.
void expectation_checker::fail(tracked_expectation& item, std::string detail) {
    item.decided = true;
    item.failed = true;
    item.detail = std::move(detail);
}

// Answers for one cycle only; the callers decide what that means for an instant or a window. The
// display kinds read screen_ and not the sample, so screen_ must already hold the screen being
// judged.
bool expectation_checker::holds(tracked_expectation& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    switch (check.kind) {
        case expectation_kind::speed_at_most: return sample.commanded_speed <= check.value + SPEED_TOLERANCE;
        case expectation_kind::speed_at_least: return sample.commanded_speed >= check.value - SPEED_TOLERANCE;
        case expectation_kind::display_shows: return screen_.find(check.text) != std::string::npos;
        case expectation_kind::display_is: return screen_ == check.text;
        case expectation_kind::display_matches:
            // The screen changes seldom; the pattern is tried again only when it does.
            if (screen_ != item.matched_screen) {
                // The cached screen and its result must change together, or a later cycle would
                // return the answer for another screen.
                item.matched_screen = screen_;
                // A search, not a full match: the pattern may be found anywhere in the joined
                // screen, where the two lines are parted by a newline.
                item.matched = std::regex_search(screen_, *item.pattern);
            }
            return item.matched;
        case expectation_kind::motor_is: return sample.motor == check.count;
        case expectation_kind::motor_at_most: return sample.motor <= check.count;
        case expectation_kind::motor_at_least: return sample.motor >= check.count;
        case expectation_kind::distance_at_least: return sample.distance_m >= check.value;
        case expectation_kind::distance_at_most: return sample.distance_m <= check.value;
        case expectation_kind::near_position:
            return ground_distance_m({sample.latitude, sample.longitude}, check.point) <= check.value;
        case expectation_kind::speed_limit_is:
            // Compared exactly, with no tolerance, and against the limit at the reported fix,
            // which a receiver fault can move away from the vehicle's real zone.
            return applied_limit(sample.reported_latitude, sample.reported_longitude) == check.value;
        case expectation_kind::locked: return sample.locked_lamp;
        case expectation_kind::unlocked: return sample.unlocked_lamp;
        case expectation_kind::in_zone: return sample.zone == check.zone;
        default: break;
    }
    // Kinds that are not a condition on a single cycle count as holding, so they cannot fail here.
    return true;
}

// An instant before the first cycle sees the vehicle as the start left it:
// the splash on the display, locked, the motor not yet written, no fix taken.
void expectation_checker::judge_startup(tracked_expectation& item, const cycle_sample& first) {
    const expectation& check = *item.check;
    // Starts from the first cycle's sample, so what is not overwritten below, such as the true
    // position and zone, is taken from there.
    cycle_sample startup = first;
    startup.time_s = check.window.from_s;
    startup.motor = 0;
    startup.commanded_speed = 0.0;
    startup.vehicle_speed = 0.0;
    startup.locked_lamp = true;
    startup.unlocked_lamp = false;
    startup.distance_m = 0.0;
    startup.reported_latitude = 0.0;
    startup.reported_longitude = 0.0;
    // holds reads the member screen_, so the start-up screen is put there for the call and the
    // current one is saved to be put back.
    const std::string first_screen = screen_;
    screen_.clear();
    // The last screen shown by the instant wins. With screens at 0 s and 1.5 s, an instant at 1 s
    // sees the first and one at 2 s the second; if none was shown yet, the screen is empty.
    for (const auto& [time_s, screen] : startup_screens_) {
        if (time_s <= check.window.from_s) {
            screen_ = screen;
        }
    }
    item.decided = true;
    item.failed = !holds(item, startup);
    if (item.failed) {
        item.observed.note(startup, screen_);
        item.detail = fmt::format("at {} s, during start-up, {}", check.window.from_s,
                                  describe_observed(check, item.observed));
    }
    // Expectations judged later in this same cycle need the real screen again.
    screen_ = first_screen;
}

// The verdict comes one cycle late, because only a cycle past the instant proves which one was the
// last before it. For an instant at 5 s and cycles at 4.98 and 5.01, the first is noted and the
// second makes the decision from it.
void expectation_checker::check_instant(tracked_expectation& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    if (sample.time_s > check.window.from_s) {
        // No cycle began by the instant, so it fell before the first one and is judged on the
        // start-up state.
        if (!item.seen) {
            judge_startup(item, sample);
            return;
        }
        item.decided = true;
        item.failed = !item.holds;
        if (item.failed) {
            item.detail =
                fmt::format("at {} s {}", check.window.from_s, describe_observed(check, item.observed));
        }
        return;
    }
    // The last cycle that began by then tells.
    item.seen = true;
    // Overwritten by each cycle up to the instant, so an earlier failure does not count if the
    // last of them holds.
    item.holds = holds(item, sample);
    // The observation is only needed to explain a failure, so a cycle that holds skips the
    // copying.
    if (!item.holds) {
        item.observed.note(sample, screen_);
    }
}

void expectation_checker::check_span(tracked_expectation& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    if (!check.window.contains(sample.time_s)) {
        return;
    }
    // The count also tells decide_at_end whether the ride ever reached the window, so it must go
    // up before any of the returns below.
    if (item.cycles++ == 0) {
        // Takes the distance at the end of the cycle before, so the ground covered during the
        // window's first cycle counts too: from 100 m before to 100.2 m after it, 0.2 m is
        // covered.
        item.span_start_m = previous_distance_m_;
    }
    switch (check.kind) {
        case expectation_kind::display_shows:
        case expectation_kind::display_is:
        case expectation_kind::display_matches:
            // Over a span, the display must show it at some moment.
            if (holds(item, sample)) {
                item.seen = true;
                item.decided = true;
            }
            return;
        case expectation_kind::distance_at_least:
        case expectation_kind::distance_at_most: {
            const double covered_m = sample.distance_m - item.span_start_m;
            // Holds the distance covered within the span, not since the ride began;
            // decide_span_at_end compares this value for distance_at_least.
            item.observed.distance_m = covered_m;
            // Going over the maximum fails at once, while a minimum can still be reached and waits
            // for the end of the ride.
            if (check.kind == expectation_kind::distance_at_most && covered_m > check.value) {
                fail(item, fmt::format("by {} s the vehicle had travelled {} m", sample.time_s, covered_m));
            }
            return;
        }
        case expectation_kind::never_moves_in:
            // The previous cycle must have ended in the zone as well, since in the cycle of entry
            // part of the movement may have been outside it.
            if (sample.zone == check.zone && previous_zone_ == sample.zone && sample.distance_m > previous_distance_m_) {
                fail(item, fmt::format("at {} s the vehicle was moving inside the {} zone at speed {}", sample.time_s,
                                       zone_name(check.zone), sample.vehicle_speed));
            }
            return;
        // Settled at the end from counted events or monitor findings; the cycles only show that
        // the window was reached.
        case expectation_kind::alert_once:
        case expectation_kind::no_alert:
        case expectation_kind::refusals:
        case expectation_kind::presses:
        case expectation_kind::monitor_silent: return;
        default: break;
    }
    // The remaining kinds must hold in every cycle of the window, so the first breach settles
    // them.
    if (!holds(item, sample)) {
        observation seen;
        seen.note(sample, screen_);
        fail(item, fmt::format("at {} s {}", sample.time_s, describe_observed(check, seen)));
    }
}

// Each event inside the window must be followed, within the time allowed,
// by a cycle in which the condition holds.
void expectation_checker::check_timed(tracked_expectation& item, const cycle_sample& sample) {
    const expectation& check = *item.check;
    // An entry is a change of zone between two cycles, so staying in the zone opens nothing more.
    const bool entered = check.after == after_kind::zone_entry && sample.zone == check.after_zone &&
                         previous_zone_ != sample.zone;
    if (entered && check.window.contains(sample.time_s)) {
        item.open_after.push_back(sample.time_s);
        ++item.occurrences;
    }
    // Counted even when no event is open, so the end can tell a window without events from one the
    // ride never reached.
    if (check.window.contains(sample.time_s)) {
        ++item.cycles;
    }
    if (item.open_after.empty()) {
        return;
    }
    // The event opened first has the earliest deadline, so checking it alone is enough.
    const double event_s = item.open_after.front();
    // Tested before the condition, so a cycle that comes too late cannot rescue it. For an event
    // at 5 s with 2 s allowed, a cycle at 7 s may still satisfy it, but one at 7.03 s fails
    // whatever it shows.
    if (sample.time_s > event_s + check.within_s) {
        fail(item, fmt::format("after the {} at {} s, not within {} s: at {} s {}", after_name(check), event_s,
                               check.within_s, item.observed.time_s, describe_observed(check, item.observed)));
        return;
    }
    if (holds(item, sample)) {
        item.open_after.clear();  // every open event lies at or before this cycle
    } else {
        // Kept so that a missed deadline can report the last cycle in which the condition did not
        // hold.
        item.observed.note(sample, screen_);
    }
}

void expectation_checker::check_cycle(const cycle_sample& sample) {
    if (watches_display_) {
        join_screen(screen_, sample.display_line1, sample.display_line2);
    }
    // Presses open before the expectations are judged, so the cycle that takes in a press can
    // already satisfy it. The index passes each press once, whether or not an expectation wanted
    // it.
    for (; next_press_ < press_times_.size() && press_times_[next_press_] <= sample.time_s; ++next_press_) {
        for (tracked_expectation& item : states_) {
            if (!item.decided && item.check->after == after_kind::press &&
                item.check->window.contains(press_times_[next_press_])) {
                item.open_after.push_back(press_times_[next_press_]);
                ++item.occurrences;
            }
        }
    }
    for (tracked_expectation& item : states_) {
        if (item.decided) {
            continue;
        }
        if (item.check->at_instant) {
            check_instant(item, sample);
        } else if (item.check->timed()) {
            check_timed(item, sample);
        } else {
            check_span(item, sample);
        }
    }
    started_ = true;
    // Updated after all the checks, which need the previous cycle's values; moving these up would
    // hide zone entries and movement.
    previous_distance_m_ = sample.distance_m;
    previous_zone_ = sample.zone;
    last_time_s_ = sample.time_s;
}

namespace {
// An event that an expectation of counting alerts, refusals or presses counts.
bool counts_event(const expectation& check, const ride_event& event) {
    // Pairs each event kind with the expectations that count it; the window is checked separately
    // by note_event.
    switch (event.kind) {
        case event_kind::alert:
            return check.kind == expectation_kind::alert_once || check.kind == expectation_kind::no_alert;
        case event_kind::refusal: return check.kind == expectation_kind::refusals;
        case event_kind::press: return check.kind == expectation_kind::presses;
        default: return false;
    }
}

// Faults beginning and ending share one event kind, so only the wording tells them apart: changing
// how that text begins would stop these expectations from opening.
bool starts_timed_fault(const expectation& check, const ride_event& event) {
    return check.after == after_kind::fault_start && event.kind == event_kind::fault &&
           event.text.starts_with("fault begins") && check.window.contains(event.time_s);
}
}  // namespace

void expectation_checker::on_event(const ride_event& event) {
    // Screens are kept only until the first cycle has been checked, for instants that turn out to
    // lie before it.
    if (!started_ && event.kind == event_kind::display && startup_screens_.size() < STARTUP_SCREENS_KEPT) {
        startup_screens_.emplace_back(event.time_s, event_screen(event));
    }
    for (tracked_expectation& item : states_) {
        if (!item.decided) {
            note_event(item, event);
        }
    }
}

void expectation_checker::note_event(tracked_expectation& item, const ride_event& event) {
    const expectation& check = *item.check;
    if (starts_timed_fault(check, event)) {
        item.open_after.push_back(event.time_s);
        ++item.occurrences;
        return;
    }
    // Once means once in the whole ride, at a time inside the window.
    if (counts_event(check, event) &&
        (check.kind == expectation_kind::alert_once || check.window.contains(event.time_s))) {
        ++item.count;
        // The first time serves the details and, for alert_once, the window check at the end.
        if (item.count == 1) {
            item.first_time_s = event.time_s;
        }
    }
}

// Copies the values, the screen included, because the sample and screen_ will have changed by the
// time a detail is written.
void expectation_checker::observation::note(const cycle_sample& sample, const std::string& shown) {
    time_s = sample.time_s;
    commanded_speed = sample.commanded_speed;
    motor = sample.motor;
    screen.assign(shown);
    locked_lamp = sample.locked_lamp;
    zone = sample.zone;
    distance_m = sample.distance_m;
    latitude = sample.latitude;
    longitude = sample.longitude;
    reported_latitude = sample.reported_latitude;
    reported_longitude = sample.reported_longitude;
}

void expectation_checker::decide_at_end(tracked_expectation& item, double end_s, bool interrupted,
                                        std::span<const monitor_finding> findings) {
    const expectation& check = *item.check;
    // A window the ride did not reach the end of, when the ride was cut short.
    const bool cut_short = interrupted && (check.at_instant ? check.window.from_s >= last_time_s_
                                                            : check.window.to_s > end_s);
    if (cut_short) {
        // Leaving decided false is what makes finish report the expectation as undecided.
        return;  // undecided
    }
    item.decided = true;
    if (check.at_instant) {
        // With no later cycle to trigger the verdict, the last one noted is final.
        item.failed = !item.seen || !item.holds;
        item.detail = !item.seen ? "no cycle ran by then"
                                 : fmt::format("at {} s {}", check.window.from_s, describe_observed(check, item.observed));
        return;
    }
    // A window no cycle fell in fails, so an expectation cannot pass untested. alert_once is
    // exempt, because its count covers the whole ride and gives a better detail.
    if (item.cycles == 0 && check.kind != expectation_kind::alert_once) {
        item.failed = true;
        item.detail = "no cycle in the span";
        return;
    }
    if (check.timed()) {
        // An event still open fails the expectation even if its time had not run out when the ride
        // ended.
        item.failed = item.occurrences == 0 || !item.open_after.empty();
        item.detail = item.occurrences == 0 ? no_occurrence(check)
                                            : fmt::format("the ride ended {} s after the {} at {} s", end_s -
                                                          item.open_after.front(), after_name(check),
                                                          item.open_after.front());
        return;
    }
    decide_span_at_end(item, findings);
}

// A span's expectation that the cycles could not decide on their own.
void expectation_checker::decide_span_at_end(tracked_expectation& item, std::span<const monitor_finding> findings) {
    const expectation& check = *item.check;
    switch (check.kind) {
        case expectation_kind::display_shows:
        case expectation_kind::display_matches:
        case expectation_kind::display_is:
            // check_span decides a display check as soon as the text appears, so one still open
            // here was never shown.
            item.failed = true;
            item.detail = check.kind == expectation_kind::display_matches
                              ? fmt::format("nothing shown matched /{}/", check.text)
                              : fmt::format("{} never appeared", shown(check.text));
            break;
        case expectation_kind::distance_at_least:
            // For a minimum of 500 m, 480 m covered in the span fails and exactly 500 m passes.
            item.failed = item.observed.distance_m < check.value;
            item.detail = fmt::format("the vehicle travelled {} m", item.observed.distance_m);
            break;
        case expectation_kind::alert_once:
        case expectation_kind::no_alert:
        case expectation_kind::refusals:
        case expectation_kind::presses: decide_count_at_end(item); break;
        case expectation_kind::monitor_silent: {
            // A finding that overlaps the window breaks the silence.
            const auto found = std::find_if(findings.begin(), findings.end(), [&](const monitor_finding& finding) {
                return finding.rule == check.rule && finding.from_s < check.window.to_s &&
                       finding.to_s >= check.window.from_s;
            });
            item.failed = found != findings.end();
            item.detail = item.failed ? found->text : "";
            break;
        }
        // The other kinds would have failed at their first breach, so being undecided here means
        // that none occurred.
        default: item.failed = false; break;
    }
}

// The alerts, refusals or presses counted over the ride.
void expectation_checker::decide_count_at_end(tracked_expectation& item) {
    const expectation& check = *item.check;
    switch (check.kind) {
        case expectation_kind::alert_once:
            // Alerts outside the window count as well: with a window from 10 to 20 s, alerts at 12
            // and 40 s make two and fail.
            item.failed = item.count != 1 || !check.window.contains(item.first_time_s);
            item.detail = item.count == 0  ? "no alert went out"
                          : item.count > 1 ? fmt::format("the alert went out {} times", item.count)
                                           : fmt::format("the alert went out at {} s", item.first_time_s);
            break;
        case expectation_kind::no_alert:
            item.failed = item.count > 0;
            // Written even when no alert came; finish passes a detail on only for a failure.
            item.detail = fmt::format("the alert went out at {} s", item.first_time_s);
            break;
        case expectation_kind::refusals:
            item.failed = item.count != check.count;
            item.detail = fmt::format("{} refusal{} appeared", item.count, item.count == 1 ? "" : "s");
            break;
        // Presses are what remains here, as decide_span_at_end sends only the four counting kinds.
        default:
            item.failed = item.count != check.count;
            item.detail = fmt::format("{} press{} accepted", item.count, item.count == 1 ? " was" : "es were");
            break;
    }
}

// Call it after the last cycle and event. Results keep the order of the expectations given to the
// constructor, and interrupted decides whether unreached windows stay undecided or are judged.
std::vector<expectation_result> expectation_checker::finish(double end_s, bool interrupted,
                                                            std::span<const monitor_finding> findings) {
    std::vector<expectation_result> results;
    results.reserve(states_.size());
    for (tracked_expectation& item : states_) {
        if (!item.decided) {
            decide_at_end(item, end_s, interrupted, findings);
        }
        // Passed needs both a decision and no failure, so an undecided result is never counted as
        // passed too, which the summary's totals rely on.
        expectation_result result{item.check->description, item.decided && !item.failed, "", !item.decided};
        if (!item.decided) {
            result.detail = fmt::format("the ride was stopped at {} s, before it could be decided", end_s);
        } else if (item.failed) {
            result.detail = item.detail;
        }
        results.push_back(std::move(result));
    }
    return results;
}

}  // namespace vqsim
