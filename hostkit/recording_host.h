// A host that plays scripted inputs cycle by cycle and logs every call the
// controller makes, with helpers that read the log back as a host sees it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostkit/host.h"
#include "hostkit/vehicle_facts.h"

namespace hostkit {

// What the devices present during one cycle.
struct cycle_input {
    uint32_t clock_ms = 0;                    // now_ms at the start of the cycle
    std::optional<uint32_t> later_clock_ms;   // further now_ms in the cycle; default clock_ms
    uint8_t button = 0;                       // read_pin(PORT, BUTTON_PIN)
    uint32_t throttle = 0;                    // read_analog(PORT, THROTTLE_CHANNEL)
    uint32_t battery = FULL_SCALE;            // read_analog(PORT, BATTERY_CHANNEL)
    position_reply position = encode_position(0.0, 0.0);
};

// Inputs of cycle `number`, counted from 1.
using input_script = std::function<cycle_input(uint64_t number)>;

struct host_call {
    host_slot slot = host_slot::unused;
    int32_t port = -1;     // pin and analog calls
    int32_t channel = -1;  // pin number, analog channel or link channel
    uint32_t value = 0;    // level, byte, output value or wait count
    uint32_t result = 0;   // what the host returned
    uint64_t cycle = 0;    // 0 during start-up
    bool operator==(const host_call&) const = default;
};

// "write_pin(0, 2, 1)", "now_ms() -> 1000", "put_byte_b(0, 0x41)".
std::string describe(const host_call& call);
std::vector<std::string> describe(const std::vector<host_call>& calls);

struct lamp_levels {
    int unlocked = -1;  // -1: not written
    int locked = -1;
    bool operator==(const lamp_levels&) const = default;
};

class recording_host : public host {
public:
    static constexpr bool slots_return_promptly = true;

    explicit recording_host(input_script script);

    // Ends the run as cycle `count` + 1 begins; its first call is not logged.
    void stop_after_cycles(uint64_t count) { stop_after_ = count; }

    [[nodiscard]] const std::vector<host_call>& calls() const { return log_; }
    [[nodiscard]] uint64_t cycles_begun() const { return cycle_starts_.size(); }
    [[nodiscard]] std::vector<host_call> startup_calls() const;
    [[nodiscard]] std::vector<host_call> cycle_calls(uint64_t number) const;

    // Every frame the display was sent, whole run: the text after each clear.
    [[nodiscard]] std::vector<std::string> display_frames() const;
    // The text the display holds at the end of cycle `number`.
    [[nodiscard]] std::string display_text(uint64_t number) const;
    [[nodiscard]] lamp_levels lamps(uint64_t number) const;
    // Motor output of each cycle, in cycle order.
    [[nodiscard]] std::vector<uint32_t> motor_values() const;
    // Everything sent on the alert line, and the cycles it was sent in.
    [[nodiscard]] std::string alert_text() const;
    [[nodiscard]] std::vector<uint64_t> alert_cycles() const;

    void write_pin(int32_t port, int32_t pin, uint8_t level) override;
    uint8_t read_pin(int32_t port, int32_t pin) override;
    uint32_t read_analog(int32_t port, int32_t channel) override;
    void write_analog(int32_t port, int32_t channel, uint32_t value) override;
    void put_byte_a(int32_t channel, uint8_t byte) override;
    uint8_t get_byte_b(int32_t channel) override;
    void put_byte_b(int32_t channel, uint8_t byte) override;
    uint32_t now_ms() override;
    void wait_ms(uint32_t count) override;
    void wait_short(uint32_t count) override;

private:
    void record(host_call call);
    [[nodiscard]] std::vector<host_call>::const_iterator cycle_begin(uint64_t number) const;
    [[nodiscard]] std::vector<host_call>::const_iterator cycle_end(uint64_t number) const;

    input_script script_;
    cycle_input input_;
    uint64_t stop_after_ = UINT64_MAX;
    bool motor_written_ = true;  // the previous cycle is complete
    size_t reply_index_ = POSITION_REPLY_SIZE;
    std::vector<host_call> log_;
    std::vector<size_t> cycle_starts_;  // log index of each cycle's first call
};

}  // namespace hostkit
