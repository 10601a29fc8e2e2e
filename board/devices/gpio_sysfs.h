// A GPIO line as a directory holding a `value` file ("0" or "1"): the kernel's
// legacy /sys/class/gpio/gpioN, or any tree laid out like it. The line must be
// exported already; a `direction` file, where there is one, is set at open.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// Throw device_error when the line cannot be read (input) or written (output).
std::unique_ptr<digital_input> open_sysfs_input(const gpio_line_config& config, device_status& status);
std::unique_ptr<digital_output> open_sysfs_output(const gpio_line_config& config, device_status& status);

}  // namespace vqboard
