// The motor on a PWM channel through the kernel's PWM sysfs interface:
// <chip>/pwmN/{period,duty_cycle,enable}, the channel exported first if it is
// not yet. A motor value of 0..4095 is the duty cycle's share of the period.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// The duty cycle in ns for a motor value (4095 and above: the whole period).
uint64_t duty_for_value(uint32_t value, uint64_t period_ns);

// Exports the channel if needed, sets the period with the duty at 0 and
// enables it. Throws device_error when any of that fails.
std::unique_ptr<motor_output> open_pwm_motor(const motor_config& config, device_status& status);

}  // namespace vqboard
