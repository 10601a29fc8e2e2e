// The host object that binds the controller's slots to the board's devices.
//
// While any device whose fault holds the vehicle is failing (or the position
// fix has run out, where the board file says so) the vehicle is held: the
// throttle reads 0 and the motor is kept at 0. The hold ends only once every
// device works again and the controller, ramping down on the zero throttle,
// commands 0 itself; so the vehicle starts again from rest, never surging
// back to the speed it had when the fault began.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "board/config/board_config.h"
#include "board/host/board_clock.h"
#include "board/host/board_devices.h"
#include "board/service/cycle_statistics.h"
#include "hostkit/host.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard {

class board_host final : public hostkit::host {
public:
    // `on_cycle` runs once a cycle on the controller's thread (watchdogs).
    board_host(const board_config& board, board_devices& devices, cycle_statistics& statistics,
               std::function<void()> on_cycle);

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

    // From any thread: the waits return at once, so a stop is prompt.
    void begin_stopping() { stopping_.store(true, std::memory_order_relaxed); }
    // Motor 0, unlocked lamp off, locked lamp on. Only while no controller runs.
    void apply_safe_outputs();

private:
    [[nodiscard]] bool any_fault() const;
    bool held_safe();  // updates the hold: on at any fault
    void answer_position_request();

    board_devices& devices_;
    cycle_statistics& statistics_;
    std::function<void()> on_cycle_;
    board_clock clock_;
    std::atomic<bool> stopping_{false};

    uint32_t last_battery_count_ = 0;  // given while the battery cannot be read
    bool held_ = false;                // see above
    hostkit::position_reply reply_{};
    size_t reply_next_ = 0;
    int64_t last_request_ns_ = 0;
};

}  // namespace vqboard
