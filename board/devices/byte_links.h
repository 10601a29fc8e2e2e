// The display and the alert line: a tty (the controller's bytes go out
// unchanged) or, for the alert, a FIFO another program reads. A link that
// fails is opened again at the next byte, at most every REOPEN_INTERVAL.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"

namespace vqboard {

// Throws device_error when a tty cannot be opened and set up, or a FIFO path
// is not a FIFO. A FIFO nobody reads yet is not an error: its bytes are lost
// (and that is logged) until a reader comes.
std::unique_ptr<byte_output> open_byte_link(const serial_link_config& config, device_status& status);

}  // namespace vqboard
