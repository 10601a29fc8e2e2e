# The broken controllers: each is the controller's own sources with one rule
# changed, named by the rule it breaks. For each: the one file changed, the
# text replaced (it must occur exactly once, so a change to the controller
# that moves it fails the build instead of building an unbroken stand-in),
# what replaces it, and the words the checking host's report must contain.
set(BROKEN_RULES
    press_interval_zero
    refusal_hold_zero
    refusal_hold_600_s
    speed_step_0_0219
    target_at_half_throttle
    speed_held_while_locked)

set(press_interval_zero_FILE control/lock_control.h)
set(press_interval_zero_FROM [[PRESS_INTERVAL_MS = 200]])
set(press_interval_zero_TO [[PRESS_INTERVAL_MS = 0]])
set(press_interval_zero_REPORT "press accepted")

set(refusal_hold_zero_FILE control/lock_control.h)
set(refusal_hold_zero_FROM [[MESSAGE_HOLD_MS = 2000]])
set(refusal_hold_zero_TO [[MESSAGE_HOLD_MS = 0]])
set(refusal_hold_zero_REPORT "taken down")

set(refusal_hold_600_s_FILE control/lock_control.h)
set(refusal_hold_600_s_FROM [[MESSAGE_HOLD_MS = 2000]])
set(refusal_hold_600_s_TO [[MESSAGE_HOLD_MS = 600000]])
set(refusal_hold_600_s_REPORT "still shown")

set(speed_step_0_0219_FILE control/control_cycle.h)
set(speed_step_0_0219_FROM [[SPEED_STEP = 0.02]])
set(speed_step_0_0219_TO [[SPEED_STEP = 0.0219]])
set(speed_step_0_0219_REPORT "speed ramp")

set(target_at_half_throttle_FILE control/control_cycle.cpp)
set(target_at_half_throttle_FROM [[ANALOG_FULL_SCALE * THROTTLE_SCALE]])
set(target_at_half_throttle_TO [[ANALOG_FULL_SCALE * THROTTLE_SCALE / 2.0]])
set(target_at_half_throttle_REPORT "speed ramp")

set(speed_held_while_locked_FILE control/control_cycle.cpp)
set(speed_held_while_locked_FROM [[if (state.locked != 0) {
        target = 0.0]])
set(speed_held_while_locked_TO [[if (state.locked != 0) {
        target = state.speed]])
set(speed_held_while_locked_REPORT "locked: target 0")
