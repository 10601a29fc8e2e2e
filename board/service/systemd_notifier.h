// Telling systemd how the service is doing: READY once the controller runs,
// WATCHDOG at half the unit's WatchdogSec while it cycles, STOPPING at the
// end. Does nothing when not started by systemd (no NOTIFY_SOCKET).
#pragma once

#include <cstdint>
#include <string>

namespace vqboard {

class systemd_notifier {
public:
    explicit systemd_notifier(bool enabled);

    void ready(const std::string& status) const;
    // Once a cycle; sends at most every half watchdog interval.
    void cycle(int64_t now_ms);
    void stopping(const std::string& status) const;

private:
    bool enabled_;
    int64_t interval_ms_ = 0;  // 0: the unit has no watchdog
    int64_t next_ms_ = 0;
};

}  // namespace vqboard
