// Every device of a board file, opened through its backend. Opening tries
// every device and keeps each failure, so a bring-up sees all that is wrong
// at once (`vq-board check`) rather than one mistake per start.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/config/board_config.h"
#include "board/devices/device.h"
#include "board/devices/position_source.h"

namespace vqboard {

struct board_devices {
    device_status button_status;
    device_status unlocked_lamp_status;
    device_status locked_lamp_status;
    device_status throttle_status;
    device_status battery_status;
    device_status motor_status;
    device_status display_status;
    device_status alert_status;
    device_status receiver_status;  // the receiver itself (gpsd, the serial line)
    device_status fix_status;       // whether the controller gets a fix or NaN

    std::unique_ptr<digital_input> button;
    std::unique_ptr<digital_output> unlocked_lamp;
    std::unique_ptr<digital_output> locked_lamp;
    std::unique_ptr<analog_input> throttle;
    std::unique_ptr<analog_input> battery;
    std::unique_ptr<motor_output> motor;
    std::unique_ptr<byte_output> display;
    std::unique_ptr<byte_output> alert;
    std::unique_ptr<position_source> position;

    // One line per device that could not be opened: "throttle (...): why".
    std::vector<std::string> open_errors;

    explicit board_devices(const board_config& board);
    [[nodiscard]] bool complete() const { return open_errors.empty(); }
    // Every status, in the board file's order.
    [[nodiscard]] std::vector<const device_status*> statuses() const;
};

// "/dev/ttyS1 at 19200 baud", "gpiochip0 line 17 (active low)": where a device is.
std::string describe_gpio(const gpio_line_config& line);

}  // namespace vqboard
