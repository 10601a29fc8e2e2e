// A host whose devices do nothing: fixed inputs, outputs dropped. It measures
// the controller alone and counts cycles by their opening clock reading.
#pragma once

#include <cstdint>

#include "hostkit/host.h"
#include "hostkit/vehicle_facts.h"

namespace hostkit {

class null_host : public host {
public:
    static constexpr bool slots_return_promptly = true;

    // Ends the run as cycle `count` + 1 begins.
    explicit null_host(uint64_t cycles) : cycles_(cycles) {}

    [[nodiscard]] uint64_t cycles_begun() const { return begun_; }

    void write_pin(int32_t, int32_t, uint8_t) override {}
    uint8_t read_pin(int32_t, int32_t) override { return 0; }
    uint32_t read_analog(int32_t, int32_t channel) override { return channel == BATTERY_CHANNEL ? FULL_SCALE : 0; }
    void write_analog(int32_t, int32_t, uint32_t) override { motor_written_ = true; }
    void put_byte_a(int32_t, uint8_t) override {}
    uint8_t get_byte_b(int32_t) override { return 0; }
    void put_byte_b(int32_t, uint8_t) override {}
    uint32_t now_ms() override {
        if (motor_written_) {
            motor_written_ = false;
            if (begun_ == cycles_) {
                stop();
            }
            ++begun_;
        }
        return static_cast<uint32_t>(begun_ * 30);
    }
    void wait_ms(uint32_t) override {}
    void wait_short(uint32_t) override {}

private:
    uint64_t cycles_;
    uint64_t begun_ = 0;
    bool motor_written_ = true;
};

}  // namespace hostkit
