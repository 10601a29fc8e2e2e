// A GPIO line through the kernel's GPIO character device, with libgpiod 1.6:
// the chip by name ("gpiochip0"), path or label, the line by offset. The line
// is requested for vq-board alone, with the active-low flag in the kernel.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// Throw device_error when the chip or the line cannot be had.
std::unique_ptr<digital_input> open_gpiod_input(const gpio_line_config& config, device_status& status);
std::unique_ptr<digital_output> open_gpiod_output(const gpio_line_config& config, device_status& status);

}  // namespace vqboard
