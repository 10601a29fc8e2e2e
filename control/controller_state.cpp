#include "control/controller_state.h"

namespace {
// The limit outside every zone, where the vehicle is until its first fix.
constexpr double STARTING_SPEED_LIMIT = 10.0;
}  // namespace

controller_state state = {
    .battery_pct = 100.0,
    .locked = 1,
    .speed_limit = STARTING_SPEED_LIMIT,
    .speed = 0.0,
    .zone = ZONE_NONE,
    .current_position = {.latitude = 0.0, .longitude = 0.0},
    .clock_started = 0,
    .clock_reading_ms = 0,
    .ride_clock_ms = 0,
    .last_press_ms = 0,
    .message_active = 0,
    .message_ms = 0,
    .message = {},
    .battery_alert_sent = 0,
};
