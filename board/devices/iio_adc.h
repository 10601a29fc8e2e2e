// An ADC channel through the kernel's IIO sysfs interface: in_voltageN_raw,
// times in_voltageN_scale (or the device's shared in_voltage_scale) when the
// board file asks for millivolts. The reading is mapped linearly from the
// channel's range onto the controller's counts 0..4095, clamped at both ends.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// The count a reading stands for on a channel's range; low may exceed high
// (a sensor that reads less as it is opened).
uint32_t count_on_range(double reading, double low, double high);

// Throws device_error when the channel (or its scale) cannot be read.
std::unique_ptr<analog_input> open_iio_adc(const adc_channel_config& config, device_status& status);

}  // namespace vqboard
