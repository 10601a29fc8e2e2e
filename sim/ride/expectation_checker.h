// Decides a scenario's expectations as the ride goes, from the cycle samples
// and the events, keeping no history: each expectation holds only what it
// needs to decide and to explain a failure.
#pragma once

#include <optional>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "sim/monitors/monitor_finding.h"
#include "sim/record/ride_observer.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class expectation_checker {
public:
    // `press_times`: when the rider presses the button, for checks timed after a press.
    explicit expectation_checker(const std::vector<expectation>& expectations, std::vector<double> press_times = {});

    void on_cycle(const cycle_sample& sample) {
        // A ride that checks nothing has nothing to note either.
        if (states_.empty()) {
            started_ = true;
            return;
        }
        check_cycle(sample);
    }
    void on_event(const ride_event& event);
    // The verdicts, once the ride is over at `end_s`, with the safety
    // monitors' findings. A ride cut short (`interrupted`) leaves what it
    // did not reach undecided.
    [[nodiscard]] std::vector<expectation_result> finish(double end_s, bool interrupted = false,
                                                         std::span<const monitor_finding> findings = {});

    // What a failing condition looked at, kept as values: the detail is only
    // written out if the expectation fails, not in every cycle before its instant.
    struct observation {
        double time_s = 0.0;
        double commanded_speed = 0.0;
        uint32_t motor = 0;
        std::string screen;  // the two lines joined by a line break
        bool locked_lamp = false;
        hostkit::zone zone = hostkit::zone::none;
        double distance_m = 0.0;
        double latitude = 0.0, longitude = 0.0;
        double reported_latitude = 0.0, reported_longitude = 0.0;
        void note(const cycle_sample& sample, const std::string& shown);
    };

private:
    void check_cycle(const cycle_sample& sample);
    struct tracked_expectation {
        const expectation* check = nullptr;
        bool decided = false;
        bool failed = false;
        std::string detail;         // why it failed
        bool seen = false;          // at: a cycle by then; display over a span: the text appeared
        bool holds = false;         // at: the condition in the last cycle by then
        observation observed;       // what was seen, for the failure detail
        uint64_t cycles = 0;        // cycles begun inside the window
        double span_start_m = 0.0;  // distance when the window opened
        int64_t count = 0;          // alerts, refusals or presses counted
        double first_time_s = -1.0;
        std::vector<double> open_after;  // timed: events still waiting for the condition
        uint64_t occurrences = 0;        // timed: events inside the window
        std::optional<std::regex> pattern;
        std::string matched_screen;      // the screen the pattern was last tried on
        bool matched = false;
    };
    void check_instant(tracked_expectation& item, const cycle_sample& sample);
    void check_span(tracked_expectation& item, const cycle_sample& sample);
    void check_timed(tracked_expectation& item, const cycle_sample& sample);
    bool holds(tracked_expectation& item, const cycle_sample& sample);
    void judge_startup(tracked_expectation& item, const cycle_sample& first);
    void fail(tracked_expectation& item, std::string detail);
    void note_event(tracked_expectation& item, const ride_event& event);
    void decide_at_end(tracked_expectation& item, double end_s, bool interrupted, std::span<const monitor_finding> findings);
    void decide_span_at_end(tracked_expectation& item, std::span<const monitor_finding> findings);
    static void decide_count_at_end(tracked_expectation& item);

    std::vector<tracked_expectation> states_;
    std::vector<double> press_times_;
    size_t next_press_ = 0;
    bool watches_display_ = false;
    std::string screen_;                 // this cycle's display, when some check reads it
    bool started_ = false;               // a cycle has run
    std::vector<std::pair<double, std::string>> startup_screens_;  // the splash, change by change
    double previous_distance_m_ = 0.0;
    std::optional<hostkit::zone> previous_zone_;  // none before the first cycle
    double last_time_s_ = 0.0;
};

}  // namespace vqsim
