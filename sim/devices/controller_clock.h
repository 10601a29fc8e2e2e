// The millisecond clock as the controller reads it: the ride's clock,
// unless a clock fault bends the reading inside its window. A stalled clock
// reads what it read when the stall began; a jump adds its amount (a
// negative one takes it back). Outside every window the clock reads true.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/scenario/scenario.h"

namespace vqsim {

class controller_clock {
public:
    explicit controller_clock(const clock_setup& setup);

    // False for a ride without clock faults: its readings need no work.
    [[nodiscard]] bool faulty() const { return !setup_.faults.empty(); }
    // The reading at `time_s`, given what the true clock reads then.
    uint32_t reading(uint32_t true_ms, double time_s);

private:
    const clock_setup& setup_;
    std::vector<std::optional<uint32_t>> held_;  // per fault: a stall's frozen reading
};

}  // namespace vqsim
