/*
 * Turns one set of inputs per cycle into a motor command, a display refresh and lamp levels.
 * Inputs are read first and stored in the shared state, the zone and lock decisions follow, and
 * they bound the target that the speed ramps towards. The outputs come last, so they show what
 * this cycle decided. The speed in the state carries over, which is what makes the ramp span
 * cycles.
 */
#include "control/control_cycle.h"

#include "control/controller_state.h"
#include "control/lock_control.h"
#include "control/ride_clock.h"
#include "control/ride_zones.h"
#include "devices/display.h"
#include "devices/position_receiver.h"
#include "host/byte_links.h"
#include "host/host_calls.h"

const char TEXT_BATTERY_LOW[] = "Battery low";

namespace {

// A count above full scale must not command more than the zone's limit, so
// the throttle fraction is capped at its full-scale value.
double throttle_fraction(uint32_t count) {
    const double fraction = static_cast<double>(count) / ANALOG_FULL_SCALE * THROTTLE_SCALE;
    return fraction > THROTTLE_SCALE ? THROTTLE_SCALE : fraction;
}

double battery_percent(uint32_t count) { return static_cast<double>(count) / ANALOG_FULL_SCALE * BATTERY_SCALE; }

double governor_target(double throttle) {
    // The throttle scales within the limit instead of being cut off at it: half throttle under a
    // limit of 4.0 asks for 2.0. A lock or no-drive zone only zeroes the target, and the speed
    // still ramps down to it.
    double target = throttle * state.speed_limit;
    if (state.locked != 0) {
        target = 0.0;
    }
    if (state.zone == ZONE_NO_DRIVE) {
        target = 0.0;
    }
    return target;
}

void set_lamps() {
    if (state.locked != 0) {
        write_pin(PIN_PORT, PIN_UNLOCKED_LAMP, 0);
        write_pin(PIN_PORT, PIN_LOCKED_LAMP, 1);
    } else {
        write_pin(PIN_PORT, PIN_UNLOCKED_LAMP, 1);
        write_pin(PIN_PORT, PIN_LOCKED_LAMP, 0);
    }
}

// The refusal while one is active, the dashboard otherwise.
void refresh_display() {
    if (state.message_active != 0) {
        display_show(state.message);
    } else {
        show_dashboard(state.speed, state.battery_pct);
    }
}

void send_battery_alert_if_due() {
    // The comparison is strict: a count of 3685 (89.99 %) sends the alert, 3686 (90.01 %) does
    // not. The flag stays set, so recharging does not arm the alert again.
    if (state.battery_pct < BATTERY_ALERT_PCT && state.battery_alert_sent == 0) {
        send_text_a(TEXT_BATTERY_LOW);
        state.battery_alert_sent = 1;
    }
}

}  // namespace

// The last step is cut short to land exactly on the target: 9.99 towards 10.0 gives 10.0, not
// 10.01. From rest to 10.0 takes about 500 cycles.
double ramp_towards(double speed, double target) {
    if (speed > target) {
        return speed - SPEED_STEP > target ? speed - SPEED_STEP : target;
    }
    return target > speed + SPEED_STEP ? speed + SPEED_STEP : target;
}

uint32_t motor_value(double speed) {
    // The speed never leaves 0..FULL_SPEED, so the conversion is always defined.
    return static_cast<uint32_t>(speed / FULL_SPEED * ANALOG_FULL_SCALE);
}

void run_cycle() {
    const ride_ms now = advance_ride_clock(now_ms());
    const uint8_t pressed = read_pin(PIN_PORT, PIN_LOCK_BUTTON);
    const double throttle = throttle_fraction(read_analog(ANALOG_PORT, CHANNEL_THROTTLE));
    const double charge = battery_percent(read_analog(ANALOG_PORT, CHANNEL_BATTERY));
    const position fix = read_position();
    state.battery_pct = charge;
    state.current_position = fix;
    // Classified before the button is handled, because a lock request is judged by the zone of
    // this cycle's fix.
    state.zone = classify_zone(state.current_position.latitude, state.current_position.longitude);
    handle_lock_button(now, pressed);
    expire_message(now);
    state.speed_limit = zone_speed_limit(state.zone);
    // Needs the new limit and lock state, so an unlocking press already raises the target in its
    // own cycle.
    state.speed = ramp_towards(state.speed, governor_target(throttle));
    write_analog(ANALOG_PORT, CHANNEL_MOTOR, motor_value(state.speed));
    refresh_display();
    set_lamps();
    send_battery_alert_if_due();
    wait_short(CYCLE_END_WAIT);
}

void run_controller() {
    write_pin(PIN_PORT, PIN_LOCKED_LAMP, 1);
    show_startup();
    for (;;) {
        run_cycle();
    }
}
