/*
 * Drives the motor by writing raw values to a DAC channel. Opening puts the output at rest before
 * the object is handed over and throws if that fails; later writes report failures to the
 * device_status and return false. Both go through one changed_value_attribute, so a first write of
 * 0 after opening finds the value already set and leaves the file alone.
 */
#include "board/devices/iio_dac.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "board/devices/sysfs_attribute.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard {

namespace {

constexpr double FULL_SCALE = hostkit::FULL_SCALE;

class iio_dac final : public motor_output {
public:
    iio_dac(const motor_config& config, device_status& status)
        : motor_output(status),
          raw_(fmt::format("{}/out_voltage{}_raw", config.device, config.channel)),
          low_(config.range_low),
          high_(config.range_high) {}

    bool write(uint32_t value) override {
        std::string error;
        if (!raw_.write(dac_raw_for_value(value, low_, high_), error)) {
            status().fail(error);
            return false;
        }
        status().working();
        return true;
    }

    // At open: the motor's 0, or why not.
    bool set_rest(std::string& error) { return raw_.write(dac_raw_for_value(0, low_, high_), error); }

private:
    changed_value_attribute raw_;
    double low_;
    double high_;
};

}  // namespace

long long dac_raw_for_value(uint32_t value, double low, double high) {
    // Capped first, so a value above 4095 cannot push the output beyond high.
    const double fraction = std::min(static_cast<double>(value), FULL_SCALE) / FULL_SCALE;
    // A falling range works too: value 1365 is a third, and from low 3000 to high 1000 that gives
    // 2333.
    return std::llround(low + fraction * (high - low));
}

std::unique_ptr<motor_output> open_iio_dac(const motor_config& config, device_status& status) {
    auto dac = std::make_unique<iio_dac>(config, status);
    std::string error;
    if (!dac->set_rest(error)) {
        throw status.open_error(error);
    }
    return dac;
}

}  // namespace vqboard
