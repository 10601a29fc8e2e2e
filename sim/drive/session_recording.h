// A drive session written as a scenario file that replays it: the rider's
// presses and holds, throttle moves, turns and carries at the ride times
// they were taken, over the settings the session rode with.
#pragma once

#include <filesystem>
#include <utility>
#include <vector>

#include "sim/ride/live_link.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

// The scenario text; `base` is what the session started from (open ground),
// `end_s` when its last cycle ended. Battery changes have no place in a
// scenario; `battery_changed` tells whether the session made any.
std::string session_scenario(const scenario& base, const std::vector<std::pair<double, rider_actions>>& taken,
                             double end_s, bool& battery_changed);

}  // namespace vqsim
