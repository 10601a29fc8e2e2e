// The health of one device, and the one place its troubles are told: a fault
// is logged once with the device's name when it begins, and once more when
// the device works again, however many reads or writes fail in between.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace vqboard {

// A device that cannot be opened at start-up; what() names it and says why.
class device_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "No such file or directory" for an errno value.
std::string error_text(int error_number);

class device_status {
public:
    // `name` is the device's role ("throttle"), `where` its Linux device.
    // A device whose fault holds the vehicle safe says so in its log line.
    device_status(std::string name, std::string where, bool holds_vehicle = true);

    // Marks the device failed; the first failure of a run of them is logged.
    void fail(const std::string& reason);
    // Marks the device working; logs the recovery after a failure.
    void working();
    [[nodiscard]] bool holds_vehicle() const { return holds_vehicle_; }
    [[nodiscard]] bool healthy() const { return healthy_.load(std::memory_order_relaxed); }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] const std::string& where() const { return where_; }
    // A start-up failure: "throttle (/sys/...): reason".
    [[nodiscard]] device_error open_error(const std::string& reason) const;

    // Where the log lines go (stderr unless a test says otherwise).
    static void set_log(std::FILE* log);

private:
    std::string name_;
    std::string where_;
    bool holds_vehicle_;
    std::atomic<bool> healthy_{true};
    std::mutex mutex_;  // the receiver's thread and the controller's may both report
};

}  // namespace vqboard
