// Decides a scenario's expectations as the ride goes, from the cycle samples
// and the events, keeping no history: each expectation holds only what it
// needs to decide and to explain a failure.
#pragma once

#include <string>
#include <vector>

#include "sim/record/ride_observer.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

class expectation_checker {
public:
    explicit expectation_checker(const std::vector<expectation>& expectations);

    void on_cycle(const cycle_sample& sample);
    void on_event(const ride_event& event);
    // The verdicts, once the ride is over at `end_s`.
    [[nodiscard]] std::vector<expectation_result> finish(double end_s);

    // What a failing condition looked at, kept as values: the detail is only
    // written out if the expectation fails, not in every cycle before its instant.
    struct observation {
        double commanded_speed = 0.0;
        std::string display_line1, display_line2;
        bool locked_lamp = false;
        hostkit::zone zone = hostkit::zone::none;
        void note(const cycle_sample& sample);
    };

private:
    struct state {
        const expectation* check = nullptr;
        bool decided = false;
        bool failed = false;
        std::string detail;       // why it failed
        bool seen = false;        // at: a cycle by then; display over a span: the text appeared
        bool holds = false;       // at: the condition in the last cycle by then
        observation observed;     // at: what was seen then, for the failure detail
        int count = 0;            // alerts or refusals counted
        double first_time_s = -1.0;
    };
    void check_instant(state& item, const cycle_sample& sample);
    void check_span(state& item, const cycle_sample& sample);
    void fail(state& item, std::string detail);

    std::vector<state> states_;
    double previous_distance_m_ = 0.0;
    hostkit::zone previous_zone_ = hostkit::zone::none;
};

}  // namespace vqsim
