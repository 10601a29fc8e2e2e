/*
 * Reads one digital line or drives another through small text files. Opening sets the direction if
 * it can, then checks once that the value file is usable; after that each read or write goes back
 * to the file. A failed check throws, whereas a later failure is reported to the device_status and
 * returned as an empty reading or false, so the caller can carry on. Polarity is applied here, so
 * callers deal only in logical states.
 */
#include "board/devices/gpio_sysfs.h"

#include <unistd.h>

#include <fmt/core.h>

#include "board/devices/sysfs_attribute.h"

namespace vqboard {

namespace {

// A directory without a direction file is accepted as it is, which lets a plain tree of value
// files stand in for the kernel's.
void set_direction(const std::string& directory, const char* direction, const device_status& status) {
    const std::string path = directory + "/direction";
    if (access(path.c_str(), F_OK) != 0) {
        return;
    }
    std::string error;
    if (!write_attribute(path, direction, error)) {
        throw status.open_error(error);
    }
}

class sysfs_input final : public digital_input {
public:
    sysfs_input(const gpio_line_config& config, device_status& status)
        : digital_input(status), value_path_(config.path + "/value"), active_low_(config.active_low) {}

    std::optional<bool> read() override {
        std::string error;
        const std::optional<std::string> text = read_attribute(value_path_, error);
        // Text other than the two digits takes the same failure path as an unreadable file, so a
        // garbled value never passes for a state.
        if (text && *text != "0" && *text != "1") {
            error = fmt::format("{} holds '{}', not 0 or 1", value_path_, *text);
        } else if (text) {
            status().working();
            // The comparison inverts when active_low_ is set: "0" gives false != true, so the
            // reading is true, and "1" gives false.
            return (*text == "1") != active_low_;
        }
        status().fail(error);
        return std::nullopt;
    }

private:
    std::string value_path_;
    bool active_low_;
};

class sysfs_output final : public digital_output {
public:
    sysfs_output(const gpio_line_config& config, device_status& status)
        : digital_output(status), value_path_(config.path + "/value"), active_low_(config.active_low) {}

    bool write(bool lit) override {
        std::string error;
        // The same inversion on the way out: lit on an active-low line writes "0", unlit writes
        // "1".
        if (!write_attribute(value_path_, lit != active_low_ ? "1" : "0", error)) {
            status().fail(error);
            return false;
        }
        status().working();
        return true;
    }

private:
    std::string value_path_;
    bool active_low_;
};

}  // namespace

std::unique_ptr<digital_input> open_sysfs_input(const gpio_line_config& config, device_status& status) {
    set_direction(config.path, "in", status);
    auto line = std::make_unique<sysfs_input>(config, status);
    std::string error;
    if (!read_attribute(config.path + "/value", error)) {
        throw status.open_error(error);
    }
    return line;
}

std::unique_ptr<digital_output> open_sysfs_output(const gpio_line_config& config, device_status& status) {
    set_direction(config.path, "out", status);
    const std::string value = config.path + "/value";
    // Only the permission is tested, so opening an output does not itself write a level to the
    // value file.
    if (access(value.c_str(), W_OK) != 0) {
        throw status.open_error(fmt::format("cannot write {}: {}", value, error_text(errno)));
    }
    return std::make_unique<sysfs_output>(config, status);
}

}  // namespace vqboard
