/*
 * Sends the service's state to systemd, and keep-alives paced by the time the caller passes to
 * cycle().
 */
#include "board/service/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <fmt/core.h>

namespace vqboard {

systemd_notifier::systemd_notifier(bool enabled) : enabled_(enabled) {
    uint64_t watchdog_us = 0;
    if (enabled_ && sd_watchdog_enabled(0, &watchdog_us) > 0) {
        // Microseconds to half the interval in milliseconds: 2,000,000 us gives 1000 ms.
        interval_ms_ = static_cast<int64_t>(watchdog_us / 2000);
    }
}

void systemd_notifier::ready(const std::string& status) const {
    if (enabled_) {
        (void)sd_notify(0, fmt::format("READY=1\nSTATUS={}", status).c_str());
    }
}

void systemd_notifier::cycle(int64_t now_ms) {
    // next_ms_ starts at 0, so the first cycle sends at once.
    if (interval_ms_ > 0 && now_ms >= next_ms_) {
        (void)sd_notify(0, "WATCHDOG=1");
        next_ms_ = now_ms + interval_ms_;
    }
}

void systemd_notifier::stopping(const std::string& status) const {
    if (enabled_) {
        (void)sd_notify(0, fmt::format("STOPPING=1\nSTATUS={}", status).c_str());
    }
}

}  // namespace vqboard
