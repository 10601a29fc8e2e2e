// The kinds of device the controller's slots are bound to. Each backend owns
// its device_status: it reports its own faults and recoveries, and the board
// host reads the statuses to decide whether the vehicle is held safe.
#pragma once

#include <cstdint>
#include <optional>

#include "board/devices/device_status.h"

namespace vqboard {

class device {
public:
    explicit device(device_status& status) : status_(&status) {}
    device(const device&) = delete;
    device& operator=(const device&) = delete;
    virtual ~device() = default;
    [[nodiscard]] device_status& status() const { return *status_; }

private:
    device_status* status_;
};

// The lock button: true while pressed (after active_low); nothing on a read error.
class digital_input : public device {
public:
    using device::device;
    virtual std::optional<bool> read() = 0;
};

// A lamp: true lights it (after active_low). False when the write failed.
class digital_output : public device {
public:
    using device::device;
    virtual bool write(bool lit) = 0;
};

// The throttle or the battery: the reading as a count of 0..4095 after the
// channel's range; nothing on a read error.
class analog_input : public device {
public:
    using device::device;
    virtual std::optional<uint32_t> read_count() = 0;
};

// The motor: a value of 0..4095. False when the write failed.
class motor_output : public device {
public:
    using device::device;
    virtual bool write(uint32_t value) = 0;
};

// The display or the alert line: one byte at a time. False when it was lost.
class byte_output : public device {
public:
    using device::device;
    virtual bool put(uint8_t byte) = 0;
};

}  // namespace vqboard
