#include "control/ride_clock.h"

#include "control/controller_state.h"

namespace {
constexpr uint32_t HALF_PERIOD_MS = 0x80000000U;  // of the host clock
}  // namespace

ride_ms advance_ride_clock(uint32_t reading) {
    if (state.clock_started == 0) {
        state.clock_started = 1;
        state.ride_clock_ms = reading;
    } else {
        // The distance modulo 2^32, taken as signed: a clock set back counts back.
        const auto step = static_cast<int32_t>(reading - state.clock_reading_ms);
        state.ride_clock_ms += static_cast<uint64_t>(static_cast<int64_t>(step));
    }
    state.clock_reading_ms = reading;
    return state.ride_clock_ms;
}

ride_ms ride_clock_of_later_reading(uint32_t reading) {
    const uint32_t after_opening = reading - state.clock_reading_ms;  // modulo 2^32
    // Taken after the opening reading, it cannot lie before it: one that seems
    // to (half the period or more ahead) stands for the opening instant itself.
    return state.ride_clock_ms + (after_opening < HALF_PERIOD_MS ? after_opening : 0U);
}

bool elapsed_since(ride_ms now, ride_ms since, uint32_t interval_ms) {
    // Modulo 2^64, taken as signed, so a clock set back below its start still compares.
    const auto distance = static_cast<int64_t>(now - since);
    return distance > static_cast<int64_t>(interval_ms);
}
