// The position receiver behind link B channel 1: each request of the
// controller is answered from the fix keeper, which the receiver feeds.
#pragma once

#include <memory>

#include "board/config/board_config.h"
#include "board/devices/device.h"
#include "board/devices/fix_keeper.h"

namespace vqboard {

class position_source : public device {
public:
    position_source(device_status& status, const position_config& config)
        : device(status), keeper_(config.max_age_ms, config.hold_ms) {}

    // The controller asked (0xFF) at `now_ms` (CLOCK_MONOTONIC ms).
    virtual fix_answer answer(int64_t now_ms) = 0;

protected:
    fix_keeper& keeper() { return keeper_; }

private:
    fix_keeper keeper_;
};

// gpsd through libgps, read on a thread of its own; gpsd not running or
// restarting is logged once and retried. Connecting is not needed to start.
std::unique_ptr<position_source> open_gpsd_receiver(const position_config& config, device_status& status);
// A receiver on a tty that answers 0xFF with the 16-byte reply itself.
// Throws device_error when the tty cannot be opened.
std::unique_ptr<position_source> open_serial_receiver(const position_config& config, device_status& status);

}  // namespace vqboard
