/*
 * Claims a GPIO line when the object is built and keeps it until the object goes. Failing to claim
 * it throws a device_error; later, each read or write is a single libgpiod call whose outcome goes
 * to device_status and back to the caller. A failed call does not give the line up, so the next
 * one tries again on the same handle.
 */
#include "board/devices/gpio_chardev.h"

#include <gpiod.h>

#include <fmt/core.h>

#include <cerrno>

namespace vqboard {

namespace {

// The kernel lists this name as the line's holder, which tells other programs who has it.
constexpr const char* CONSUMER = "vq-board";

// The chip and the requested line, released together.
class gpiod_line_handle {
public:
    // When a constructor throws, its destructor does not run, so each failure after the chip is
    // open has to close it by hand.
    gpiod_line_handle(const gpio_line_config& config, const device_status& status, bool output) {
        chip_ = gpiod_chip_open_lookup(config.chip.c_str());
        if (chip_ == nullptr) {
            throw status.open_error(fmt::format("cannot open GPIO chip '{}': {}", config.chip, error_text(errno)));
        }
        line_ = gpiod_chip_get_line(chip_, config.line);
        if (line_ == nullptr) {
            // Saved first, because closing the chip may overwrite errno before the message is
            // built.
            const int error = errno;
            gpiod_chip_close(chip_);
            throw status.open_error(fmt::format("GPIO chip '{}' has no line {}: {}", config.chip, config.line,
                                                error_text(error)));
        }
        // With this flag the values passed to and from libgpiod are logical, so the classes below
        // need no inversion. The initial 0 means dark either way: on an active-low lamp the pin is
        // driven high.
        const int flags = config.active_low ? GPIOD_LINE_REQUEST_FLAG_ACTIVE_LOW : 0;
        // A lamp starts dark; the controller sets it in its first call.
        const int requested = output ? gpiod_line_request_output_flags(line_, CONSUMER, flags, 0)
                                     : gpiod_line_request_input_flags(line_, CONSUMER, flags);
        if (requested != 0) {
            const int error = errno;
            gpiod_chip_close(chip_);
            throw status.open_error(fmt::format("cannot request line {} of '{}': {}", config.line, config.chip,
                                                error_text(error)));
        }
    }
    ~gpiod_line_handle() {
        // The line belongs to the chip and is freed with it, so it must be released before the
        // chip is closed.
        gpiod_line_release(line_);
        gpiod_chip_close(chip_);
    }
    gpiod_line_handle(const gpiod_line_handle&) = delete;
    gpiod_line_handle& operator=(const gpiod_line_handle&) = delete;
    [[nodiscard]] gpiod_line* line() const { return line_; }

private:
    gpiod_chip* chip_ = nullptr;
    gpiod_line* line_ = nullptr;
};

class gpiod_input final : public digital_input {
public:
    gpiod_input(const gpio_line_config& config, device_status& status)
        : digital_input(status), handle_(config, status, false) {}

    std::optional<bool> read() override {
        // Returns 1 for active, 0 for inactive and -1 on error. The error must be sorted out
        // first, or a failed read would pass for a button that is not pressed.
        const int value = gpiod_line_get_value(handle_.line());
        if (value < 0) {
            status().fail(fmt::format("cannot read the line: {}", error_text(errno)));
            return std::nullopt;
        }
        status().working();
        return value == 1;
    }

private:
    gpiod_line_handle handle_;
};

class gpiod_output final : public digital_output {
public:
    gpiod_output(const gpio_line_config& config, device_status& status)
        : digital_output(status), handle_(config, status, true) {}

    bool write(bool lit) override {
        // `lit` is the logical state: with active_low set, true drives the pin to 0.
        if (gpiod_line_set_value(handle_.line(), lit ? 1 : 0) != 0) {
            status().fail(fmt::format("cannot set the line: {}", error_text(errno)));
            return false;
        }
        status().working();
        return true;
    }

private:
    gpiod_line_handle handle_;
};

}  // namespace

// The line is claimed inside the constructor, so a returned object is ready for use.
std::unique_ptr<digital_input> open_gpiod_input(const gpio_line_config& config, device_status& status) {
    return std::make_unique<gpiod_input>(config, status);
}

std::unique_ptr<digital_output> open_gpiod_output(const gpio_line_config& config, device_status& status) {
    return std::make_unique<gpiod_output>(config, status);
}

}  // namespace vqboard
