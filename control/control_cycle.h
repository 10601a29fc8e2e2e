// The controller proper: start-up, then one control cycle after another.
#ifndef VQ_CONTROL_CYCLE_H
#define VQ_CONTROL_CYCLE_H

#include <cstdint>

// Pins and channels of the vehicle.
constexpr int32_t PIN_PORT = 0;
constexpr int32_t PIN_LOCK_BUTTON = 0;
constexpr int32_t PIN_UNLOCKED_LAMP = 1;
constexpr int32_t PIN_LOCKED_LAMP = 2;
constexpr int32_t ANALOG_PORT = 0;
constexpr int32_t CHANNEL_THROTTLE = 0;
constexpr int32_t CHANNEL_BATTERY = 1;
constexpr int32_t CHANNEL_MOTOR = 0;

constexpr double ANALOG_FULL_SCALE = 4095.0;
constexpr double THROTTLE_SCALE = 1.0;       // throttle fraction at full scale
constexpr double BATTERY_SCALE = 100.0;      // percent at full scale
constexpr double FULL_SPEED = 10.0;          // speed at full motor output
constexpr double SPEED_STEP = 0.02;          // most the speed moves in one cycle
constexpr double BATTERY_ALERT_PCT = 90.0;   // the alert goes out below this
constexpr uint32_t CYCLE_END_WAIT = 10;      // wait_short count that closes every cycle

extern const char TEXT_BATTERY_LOW[];

// Lights the locked lamp, shows the splash and runs the cycle for ever.
[[noreturn]] void run_controller();

// One control cycle, from the clock reading to the closing wait.
void run_cycle();

// The commanded speed one ramp step from `speed` towards `target`.
double ramp_towards(double speed, double target);

// Motor output for a speed: speed / 10.0 * 4095.0, truncated towards zero.
uint32_t motor_value(double speed);

#endif
