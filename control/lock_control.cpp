/*
 * Decides what a button press does and keeps the refusal text with its time stamp. Presses and
 * messages are both timed on the non-wrapping ride clock, through the 64-bit elapsed_since().
 */
#include "control/lock_control.h"

#include "control/controller_state.h"
#include "control/ride_clock.h"
#include "host/host_calls.h"

const char TEXT_NO_PARKING[] = "Cannot Lock in a\r\nNo Parking Zone";
const char TEXT_TOO_FAST[] = "Too fast to lock";

void handle_lock_button(ride_ms now, uint8_t pressed) {
    if (pressed == 0) {
        return;
    }
    if (!elapsed_since(now, state.last_press_ms, PRESS_INTERVAL_MS)) {
        return;
    }
    // Stamped before the outcome is known, so a refused press also starts a new interval. The
    // level is sampled, not its edge: a button held from 1000 counts again in the first cycle
    // after 1200.
    state.last_press_ms = now;
    if (state.locked != 0) {
        state.locked = 0;
    } else if (state.zone == ZONE_NO_PARKING) {
        post_message(TEXT_NO_PARKING);
    } else if (state.speed < LOCKING_SPEED_BOUND) {
        state.locked = 1;
    } else {
        post_message(TEXT_TOO_FAST);
    }
}

void post_message(const char* text) {
    uint32_t length = 0;
    // A shorter text ends at its terminator first, which cppcheck does not follow.
    while (length + 1 < TEXT_BUFFER_SIZE && text[length] != '\0') {  // cppcheck-suppress arrayIndexOutOfBoundsCond
        state.message[length] = text[length];                         // cppcheck-suppress arrayIndexOutOfBoundsCond
        ++length;
    }
    // The loop stops one short of the buffer size, which leaves room for this terminator even when
    // the text is cut.
    state.message[length] = '\0';
    state.message_active = 1;
    state.message_ms = ride_clock_of_later_reading(now_ms());
}

void expire_message(ride_ms now) {
    // A message stamped 1000 still shows at 3000 and goes at 3001.
    if (elapsed_since(now, state.message_ms, MESSAGE_HOLD_MS)) {
        state.message_active = 0;
    }
}
