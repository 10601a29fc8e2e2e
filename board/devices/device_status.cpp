/*
 * Reduces a stream of successes and failures to one log line per change of health. The atomic flag
 * lets health be read without a lock, while the mutex keeps each change and its line together when
 * two threads report.
 */
#include "board/devices/device_status.h"

#include <fmt/core.h>

#include <cstring>

namespace vqboard {

namespace {
// Shared by all devices; atomic so that set_log may swap it while another thread logs.
std::atomic<std::FILE*> log_file{stderr};
}

std::string error_text(int error_number) { return std::strerror(error_number); }

device_status::device_status(std::string name, std::string where, bool holds_vehicle)
    : name_(std::move(name)), where_(std::move(where)), holds_vehicle_(holds_vehicle) {}

void device_status::fail(const std::string& reason) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // exchange returns the old state, so later failures stay silent even when their reason
    // differs.
    if (healthy_.exchange(false, std::memory_order_relaxed)) {
        fmt::print(log_file.load(), "vq-board: {} ({}): {}{}\n", name_, where_, reason,
                   holds_vehicle_ ? "; the vehicle is held safe until it works again" : "");
        (void)std::fflush(log_file.load());
    }
}

void device_status::working() {
    if (healthy_.load(std::memory_order_relaxed)) {
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    // Tested again under the lock, as another thread may have reported the recovery since the
    // first look.
    if (!healthy_.exchange(true, std::memory_order_relaxed)) {
        fmt::print(log_file.load(), "vq-board: {} ({}): working again\n", name_, where_);
        (void)std::fflush(log_file.load());
    }
}

device_error device_status::open_error(const std::string& reason) const {
    return device_error(fmt::format("{} ({}): {}", name_, where_, reason));
}

void device_status::set_log(std::FILE* log) { log_file.store(log); }

}  // namespace vqboard
