// The one button that locks and unlocks the vehicle, and the refusal
// messages shown when locking is not allowed.
#ifndef VQ_LOCK_CONTROL_H
#define VQ_LOCK_CONTROL_H

#include <cstdint>

#include "control/ride_clock.h"

constexpr uint32_t PRESS_INTERVAL_MS = 200;   // a press within this of the last accepted one is ignored
constexpr uint32_t MESSAGE_HOLD_MS = 2000;    // a refusal stays on the display this long
constexpr double LOCKING_SPEED_BOUND = 1.0;   // locking needs a speed below this

extern const char TEXT_NO_PARKING[];
extern const char TEXT_TOO_FAST[];

// Applies a button level sampled at the cycle's ride clock `now`: unlocks at once,
// locks only below LOCKING_SPEED_BOUND outside the no-parking zone, and posts
// a refusal otherwise. Reads the zone of this cycle and the speed of the last.
void handle_lock_button(ride_ms now, uint8_t pressed);

// Shows `text` (at most 33 characters kept) instead of the dashboard, stamped
// with a fresh clock reading, which lies after the cycle's `now`.
void post_message(const char* text);

// Takes down a message posted more than MESSAGE_HOLD_MS before `now`.
void expire_message(ride_ms now);

#endif
