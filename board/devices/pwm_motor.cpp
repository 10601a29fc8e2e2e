/*
 * Drives the motor by the duty cycle of a kernel PWM channel. Opening finds or exports the
 * channel, prepares it through a series of attribute writes, any of which may throw, and only then
 * builds the object. From there on each motor value is converted to nanoseconds and written when
 * it differs from the last one, with failures going to the device_status.
 */
#include "board/devices/pwm_motor.h"

#include <unistd.h>

#include <fmt/core.h>

#include <chrono>
#include <thread>

#include "board/devices/sysfs_attribute.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard {

namespace {

constexpr uint64_t FULL_SCALE = hostkit::FULL_SCALE;
// udev may take a moment to hand over a freshly exported channel.
constexpr auto EXPORT_WAIT = std::chrono::milliseconds(1000);

class pwm_motor final : public motor_output {
public:
    pwm_motor(const std::string& channel_path, uint64_t period_ns, device_status& status)
        : motor_output(status), duty_(channel_path + "/duty_cycle"), period_ns_(period_ns) {}

    bool write(uint32_t value) override {
        std::string error;
        if (!duty_.write(static_cast<long long>(duty_for_value(value, period_ns_)), error)) {
            status().fail(error);
            return false;
        }
        status().working();
        return true;
    }

private:
    // Starts with no remembered value, so the first write after opening reaches the file even when
    // it is 0.
    changed_value_attribute duty_;
    uint64_t period_ns_;
};

void write_or_throw(const std::string& path, const std::string& text, const device_status& status) {
    std::string error;
    if (!write_attribute(path, text, error)) {
        throw status.open_error(error);
    }
}

}  // namespace

uint64_t duty_for_value(uint32_t value, uint64_t period_ns) {
    // Adding half the divisor rounds to the nearest nanosecond instead of down: value 3 on a
    // period of 50000 is (150000 + 2047) / 4095 = 37, where plain division gives 36. Full scale
    // and above return the period itself, so the duty never exceeds it.
    return value >= FULL_SCALE ? period_ns : (period_ns * value + FULL_SCALE / 2) / FULL_SCALE;
}

std::unique_ptr<motor_output> open_pwm_motor(const motor_config& config, device_status& status) {
    const std::string channel = fmt::format("{}/pwm{}", config.chip, config.channel);
    if (access(config.chip.c_str(), F_OK) != 0) {
        throw status.open_error(fmt::format("no PWM chip at {}: {}", config.chip, error_text(errno)));
    }
    // A channel that is already exported is used as found, because the kernel refuses to export it
    // twice.
    if (access(channel.c_str(), F_OK) != 0) {
        write_or_throw(config.chip + "/export", std::to_string(config.channel), status);
        const auto deadline = std::chrono::steady_clock::now() + EXPORT_WAIT;
        // Waits for write permission and not just for the file to exist, since the file can show
        // up before its access rights have been changed.
        while (access((channel + "/duty_cycle").c_str(), W_OK) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw status.open_error(fmt::format("exported pwm{} but {} did not appear", config.channel, channel));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The duty first: a period shorter than the present duty would be refused.
    write_or_throw(channel + "/duty_cycle", "0", status);
    write_or_throw(channel + "/period", std::to_string(config.period_ns), status);
    // Enabled last, so a channel that was off starts with the duty at 0.
    write_or_throw(channel + "/enable", "1", status);
    return std::make_unique<pwm_motor>(channel, config.period_ns, status);
}

}  // namespace vqboard
