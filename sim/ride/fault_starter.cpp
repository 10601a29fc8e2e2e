/*
 * Keeps pointers to the window and start condition of each fault not tied to a set time, and fills
 * in the window once the condition is met, so the scenario's faults must stay in place meanwhile.
 */
#include "sim/ride/fault_starter.h"

#include <algorithm>

namespace vqsim {

fault_starter::fault_starter(scenario& ride) {
    const auto add = [this](auto& faults) {
        for (auto& fault : faults) {
            if (fault.start.kind != fault_start_kind::at_time) {
                pending_.push_back({&fault.window, &fault.start});
            }
        }
    };
    add(ride.button.faults);
    add(ride.throttle.faults);
    add(ride.battery.sags);
    add(ride.position.faults);
    add(ride.clock.faults);
}

bool fault_starter::start_due(const cycle_sample& sample) {
    // A first cycle already inside a zone counts as entering it.
    const bool entered = sample.zone != previous_zone_;
    previous_zone_ = sample.zone;
    return std::erase_if(pending_, [&](const pending& fault) {
        const bool due = fault.start->kind == fault_start_kind::zone_entry
                             ? entered && sample.zone == fault.start->zone
                             : sample.commanded_speed >= fault.start->speed;
        if (due) {
            // A sample at 12.0 s lasting 0.5 s, with lasting_s 3, gives 12.5 to 15.5.
            const double from_s = sample.time_s + sample.duration_s;
            *fault.window = {from_s, from_s + fault.start->lasting_s};
        }
        return due;
    }) != 0;
}

}  // namespace vqsim
