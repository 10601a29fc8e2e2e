// Real-time settings for the thread that will start the controller (its
// thread inherits them): SCHED_FIFO priority, CPU affinity, and locking all
// memory so that no cycle waits for a page fault.
#pragma once

#include <string>

#include "board/config/board_config.h"

namespace vqboard {

// Applies what the board file asks; false with the reason in `error`.
bool apply_realtime(const timing_config& timing, std::string& error);

}  // namespace vqboard
