// The Linux watchdog device (/dev/watchdog): fed once a cycle while the
// controller runs. Only a clean exit disarms it (the magic 'V' before the
// close); after a fail-safe exit it stays armed, so a vehicle whose service
// is not restarted in time is reset by the hardware.
#pragma once

#include <string>

namespace vqboard {

class hardware_watchdog {
public:
    hardware_watchdog() = default;
    ~hardware_watchdog();  // closes without disarming
    hardware_watchdog(const hardware_watchdog&) = delete;
    hardware_watchdog& operator=(const hardware_watchdog&) = delete;

    // Opening arms it. False with the reason in `error` when it cannot be opened.
    bool open(const std::string& device, std::string& error);
    void feed() const;
    void disarm();  // the clean exit

private:
    int fd_ = -1;
};

}  // namespace vqboard
