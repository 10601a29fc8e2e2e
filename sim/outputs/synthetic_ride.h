// A made-up ride for the outputs' tests and for looking at them: the vehicle
// follows a route through the three zones, is refused a lock while moving,
// meets the no-drive zone, drains its battery to the alert and locks at the
// end. No controller is involved; the numbers are only plausible.
#pragma once

#include <cstdint>

#include "sim/record/ride_observer.h"

namespace vqsim {

struct synthetic_ride {
    double duration_s = 600.0;
    double cycle_s = 0.03;
    bool with_calls = true;  // feed on_call too, when the observer wants calls

    // Plays the whole ride into `observer`, from on_start to on_finish.
    void play(ride_observer& observer) const;
    [[nodiscard]] ride_setup setup() const;
};

}  // namespace vqsim
