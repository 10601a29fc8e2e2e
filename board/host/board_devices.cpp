/*
 * Builds the devices of a board from its configuration: first a status per device, holding its
 * name and a text saying where it is, then the device itself through the backend its section
 * picks. Most openers get a reference to the matching status. A device_error does not leave the
 * constructor; it leaves that slot null and adds its text to open_errors. board_host uses the
 * pointers without a null check, so complete() has to be true before one is built on this object.
 */
#include "board/host/board_devices.h"

#include <fmt/core.h>

#include "board/devices/byte_links.h"
#include "board/devices/gpio_chardev.h"
#include "board/devices/gpio_sysfs.h"
#include "board/devices/iio_adc.h"
#include "board/devices/iio_dac.h"
#include "board/devices/pwm_motor.h"

namespace vqboard {

namespace {

// Names the raw reading's file: channel 1 of a device directory D gives "D/in_voltage1_raw".
std::string describe_adc(const adc_channel_config& adc) {
    return fmt::format("{}/in_voltage{}_raw", adc.device, adc.channel);
}

// The channel number serves both backends, but its parent differs: the PWM backend takes `chip`,
// the DAC backend `device`. Channel 0 reads as "<chip>/pwm0" or "<device>/out_voltage0_raw".
std::string describe_motor(const motor_config& motor) {
    return motor.backend == motor_config::backend_kind::pwm ? fmt::format("{}/pwm{}", motor.chip, motor.channel)
                                                            : fmt::format("{}/out_voltage{}_raw", motor.device,
                                                                          motor.channel);
}

// A FIFO has no line speed, so only the serial form shows the baud rate.
std::string describe_link(const serial_link_config& link) {
    return link.backend == serial_link_config::backend_kind::fifo ? fmt::format("FIFO {}", link.path)
                                                                  : fmt::format("{} at {} baud", link.path, link.baud);
}

std::string describe_receiver(const position_config& position) {
    return position.backend == position_config::backend_kind::gpsd
               ? fmt::format("gpsd {}:{}", position.host, position.port)
               : describe_link(position.serial);
}

// Opens one device, keeping its failure instead of stopping at it.
template <class Device, class Open>
void open_into(std::unique_ptr<Device>& slot, std::vector<std::string>& errors, Open open) {
    // The slot is assigned only after open() returns, so a failed open leaves it null. Only
    // device_error is kept; another kind of exception still ends the construction.
    try {
        slot = open();
    } catch (const device_error& error) {
        errors.emplace_back(error.what());
    }
}

// Callers see one digital_input whichever backend is behind it. A line that is not gpiod is taken
// as sysfs, so a third backend would need a branch here, in open_output and in describe_gpio.
std::unique_ptr<digital_input> open_input(const gpio_line_config& line, device_status& status) {
    return line.backend == gpio_line_config::backend_kind::gpiod ? open_gpiod_input(line, status)
                                                                 : open_sysfs_input(line, status);
}

std::unique_ptr<digital_output> open_output(const gpio_line_config& line, device_status& status) {
    return line.backend == gpio_line_config::backend_kind::gpiod ? open_gpiod_output(line, status)
                                                                 : open_sysfs_output(line, status);
}

}  // namespace

std::string describe_gpio(const gpio_line_config& line) {
    const std::string where = line.backend == gpio_line_config::backend_kind::gpiod
                                  ? fmt::format("{} line {}", line.chip, line.line)
                                  : line.path;
    return line.active_low ? where + ", active low" : where;
}

// The statuses are members declared ahead of the device pointers, so they exist before a device is
// opened and are destroyed after the devices that were given them. A false third argument means
// that a fault of that device does not hold the vehicle; for the fix the board file decides
// through stop_without_fix.
board_devices::board_devices(const board_config& board)
    : button_status("button", describe_gpio(board.button)),
      unlocked_lamp_status("unlocked lamp", describe_gpio(board.unlocked_lamp)),
      locked_lamp_status("locked lamp", describe_gpio(board.locked_lamp)),
      throttle_status("throttle", describe_adc(board.throttle)),
      battery_status("battery", describe_adc(board.battery)),
      motor_status("motor", describe_motor(board.motor)),
      display_status("display", describe_link(board.display)),
      // The alert goes out once a ride: a lost one cannot come back, so its
      // loss is told and the ride goes on.
      alert_status("alert", describe_link(board.alert), false),
      // Losing the receiver is covered by holding the last fix; what holds
      // the vehicle is the fix running out (fix_status).
      receiver_status("position receiver", describe_receiver(board.position), false),
      fix_status("position fix", describe_receiver(board.position), board.position.stop_without_fix) {
    // open_into runs each lambda before it returns, so capturing `board` and the members by
    // reference is enough. A failure here does not keep the next device from being tried.
    open_into(button, open_errors, [&] { return open_input(board.button, button_status); });
    open_into(unlocked_lamp, open_errors, [&] { return open_output(board.unlocked_lamp, unlocked_lamp_status); });
    open_into(locked_lamp, open_errors, [&] { return open_output(board.locked_lamp, locked_lamp_status); });
    open_into(throttle, open_errors, [&] { return open_iio_adc(board.throttle, throttle_status); });
    open_into(battery, open_errors, [&] { return open_iio_adc(board.battery, battery_status); });
    // Both backends yield a motor_output, so board_host writes the same command whichever drives
    // the motor.
    open_into(motor, open_errors, [&] {
        return board.motor.backend == motor_config::backend_kind::pwm ? open_pwm_motor(board.motor, motor_status)
                                                                      : open_iio_dac(board.motor, motor_status);
    });
    open_into(display, open_errors, [&] { return open_byte_link(board.display, display_status); });
    open_into(alert, open_errors, [&] { return open_byte_link(board.alert, alert_status); });
    // Only receiver_status goes to the receiver. fix_status is kept by board_host, which sets it
    // anew at each position request from the kind of answer it gets.
    open_into(position, open_errors, [&] {
        return board.position.backend == position_config::backend_kind::gpsd
                   ? open_gpsd_receiver(board.position, receiver_status)
                   : open_serial_receiver(board.position, receiver_status);
    });
}

// The pointers lead into this object and are valid only while it lives. board_host::any_fault
// walks this list to decide on the hold, so a new device whose status is left out here could never
// hold the vehicle.
std::vector<const device_status*> board_devices::statuses() const {
    return {&button_status, &unlocked_lamp_status, &locked_lamp_status, &throttle_status, &battery_status,
            &motor_status,  &display_status,       &alert_status,       &receiver_status, &fix_status};
}

}  // namespace vqboard
