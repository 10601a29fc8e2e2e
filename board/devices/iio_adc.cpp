/*
 * Turns a kernel ADC reading into a controller count. Opening probes the scale, if one is wanted,
 * and the raw file, and throws if either fails. Later reads fetch the raw value, multiply it by
 * the remembered scale and map the product onto the channel's range; failures there go to the
 * device_status and yield no count.
 */
#include "board/devices/iio_adc.h"

#include <unistd.h>

#include <fmt/core.h>

#include <cmath>

#include "board/devices/sysfs_attribute.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard {

namespace {

constexpr double FULL_SCALE = hostkit::FULL_SCALE;

class iio_adc final : public analog_input {
public:
    iio_adc(const adc_channel_config& config, device_status& status)
        : analog_input(status),
          config_(config),
          raw_path_(fmt::format("{}/in_voltage{}_raw", config.device, config.channel)) {}

    // The scale file, per channel where the driver has one, else shared.
    std::optional<double> read_scale(std::string& error) const {
        const std::string own = fmt::format("{}/in_voltage{}_scale", config_.device, config_.channel);
        const std::string shared = config_.device + "/in_voltage_scale";
        return read_number_attribute(access(own.c_str(), F_OK) == 0 ? own : shared, error);
    }

    std::optional<uint32_t> read_count() override {
        std::string error;
        // The scale is read on the first use and then kept, so a normal cycle opens only the raw
        // file.
        if (config_.scale && !scale_) {
            scale_ = read_scale(error);
            if (!scale_) {
                status().fail(error);
                return std::nullopt;
            }
        }
        const std::optional<long long> raw = read_integer_attribute(raw_path_, error);
        if (!raw) {
            scale_.reset();  // read it again once the device is back: it may be another one
            status().fail(error);
            return std::nullopt;
        }
        status().working();
        const double reading = static_cast<double>(*raw) * (config_.scale ? *scale_ : 1.0);
        // The range is in the unit of the reading: scaled when the configuration asks for it, raw
        // otherwise.
        return count_on_range(reading, config_.range_low, config_.range_high);
    }

private:
    adc_channel_config config_;
    std::string raw_path_;
    std::optional<double> scale_;
};

}  // namespace

// With low 500 and high 4500, a reading of 2500 is fraction 0.5, or 2047.5, which rounds to 2048.
// On a falling range both differences change sign: low 4000, high 1000 and reading 3250 give -750
// / -3000 = 0.25, so 1024.
uint32_t count_on_range(double reading, double low, double high) {
    const double fraction = (reading - low) / (high - low);
    // Written as a negation so that NaN, for which every comparison is false, also ends at 0 and
    // never reaches the rounding.
    if (!(fraction > 0.0)) {
        return 0;
    }
    if (fraction >= 1.0) {
        return static_cast<uint32_t>(FULL_SCALE);
    }
    return static_cast<uint32_t>(std::lround(fraction * FULL_SCALE));
}

std::unique_ptr<analog_input> open_iio_adc(const adc_channel_config& config, device_status& status) {
    auto adc = std::make_unique<iio_adc>(config, status);
    std::string error;
    // A probe only: the result is not stored, so the first read_count() reads the scale again.
    if (config.scale && !adc->read_scale(error)) {
        throw status.open_error(error);
    }
    if (!read_integer_attribute(fmt::format("{}/in_voltage{}_raw", config.device, config.channel), error)) {
        throw status.open_error(error);
    }
    return adc;
}

}  // namespace vqboard
