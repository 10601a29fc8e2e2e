// The motor on an IIO DAC channel: out_voltageN_raw, the motor's 0..4095
// mapped linearly onto the channel's raw range.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// The raw DAC value for a motor value on the range [low, high].
long long dac_raw_for_value(uint32_t value, double low, double high);

// Sets the DAC to the motor's 0; throws device_error when it cannot.
std::unique_ptr<motor_output> open_iio_dac(const motor_config& config, device_status& status);

}  // namespace vqboard
