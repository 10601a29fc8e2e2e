// Tells a ride as the rider lives it: turns each finished cycle's sample into
// events (zone changes, presses, locks, refusals, lamps, display changes,
// the alert, device faults beginning and ending) and keeps the totals of the
// summary. It knows nothing of host calls; the samples are all it reads.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "sim/record/cycle_sample.h"
#include "sim/record/ride_event.h"
#include "sim/monitors/monitor_finding.h"
#include "sim/record/ride_summary.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class ride_narrator {
public:
    // Each event goes to `tell` as it arises; the event is valid during the call.
    using event_sink = std::function<void(const ride_event&)>;
    // `ride` outlives the narrator.
    ride_narrator(const scenario& ride, event_sink tell);

    // The display during start-up, before the first cycle.
    void on_startup_display(double time_s, const geo_point& where, std::string_view line1, std::string_view line2);
    void on_cycle(const cycle_sample& sample) {
        // After every cycle the previous_ values are the sample's, so a quiet
        // one can only end an overflow or mark a fault.
        if ((!sample.quiet || previous_overflow_ || !faults_.empty()) && may_tell_events(sample)) {
            tell_events(sample);
        }
        if (sample.quiet) {
            add_time_to_summary(sample);
        } else {
            add_to_summary(sample);
        }
    }
    // A safety monitor's finding, told at `time_s`.
    void on_finding(const monitor_finding& finding, double time_s);
    // Every finding of the ride, for the summary, once the ride is over.
    void on_findings(std::span<const monitor_finding> findings);
    // The ride is over at `time_s`; a ride that ended during start-up is all start-up.
    void on_end(double time_s);
    // Tells the verdicts, at the end of the ride, and keeps them in the summary.
    void on_verdicts(std::vector<expectation_result> verdicts);

    [[nodiscard]] const ride_summary& summary() const { return summary_; }

private:
    // A device fault's window, named for the events that mark its start and
    // end; the window of a fault the ride starts is written when it starts.
    struct fault_mark {
        std::string name;
        const time_window* window;
        bool active = false;
    };

    // The event of `kind` at the sample's time and place; display events take its lines.
    template <class... Args>
    void tell(event_kind kind, const cycle_sample& sample, fmt::format_string<Args...> format, Args&&... args);
    // False when nothing tell_events looks at can make an event: most cycles.
    [[nodiscard]] bool may_tell_events(const cycle_sample& sample) const {
        return sample.zone != previous_zone_ || sample.locked_lamp != previous_locked_ ||
               sample.unlocked_lamp != previous_unlocked_ || sample.refusal_posted || sample.display_changed ||
               sample.display_overflowed || previous_overflow_ || !sample.alert_text.empty() || !faults_.empty();
    }
    void tell_events(const cycle_sample& sample);
    void tell_zone_change(const cycle_sample& sample);
    void tell_presses_and_lamps(const cycle_sample& sample);
    void tell_refusal(const cycle_sample& sample);
    void tell_alert(const cycle_sample& sample);
    void tell_fault_marks(const cycle_sample& sample);
    void add_to_summary(const cycle_sample& sample);
    // A quiet cycle adds only its time: the distance and the speeds are those already counted.
    void add_time_to_summary(const cycle_sample& sample) {
        summary_.per_zone[hostkit::zone_index(sample.zone)].time_s += sample.duration_s;
        summary_.duration_s = sample.time_s + sample.duration_s;
        summary_.cycles = sample.cycle;
    }

    event_sink tell_;
    std::vector<fault_mark> faults_;
    ride_event event_;  // reused, so telling allocates nothing once warm
    ride_summary summary_;
    double previous_distance_m_ = 0.0;
    hostkit::zone previous_zone_ = hostkit::zone::none;
    bool previous_locked_ = true;
    bool previous_unlocked_ = false;
    bool previous_overflow_ = false;
};

}  // namespace vqsim
