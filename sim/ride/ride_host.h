// The simulator's host: the controller's device bus. Each host call reaches
// a device model, which works out its state lazily at the ride clock's
// current time, on the controller's thread.
//
// A cycle opens with its first clock reading after the motor was written;
// the previous cycle is then complete, and its sample goes to the listener.
// The ride stops as the first cycle at or after the scenario's end time
// opens. What the samples mean (events, summary, verdicts) is for others.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "hostkit/host.h"
#include "hostkit/recording_host.h"
#include "hostkit/vehicle_facts.h"
#include "sim/devices/battery.h"
#include "sim/devices/character_display.h"
#include "sim/devices/controller_clock.h"
#include "sim/devices/lock_button.h"
#include "sim/devices/position_receiver.h"
#include "sim/devices/throttle.h"
#include "sim/record/cycle_sample.h"
#include "sim/ride/live_link.h"
#include "sim/ride/ride_clock.h"
#include "sim/ride/vehicle.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

// Told what the ride host sees, on the controller's thread.
class ride_host_listener {
public:
    virtual ~ride_host_listener() = default;
    // The display before the first cycle, each time the start-up holds it.
    virtual void on_startup_display(double time_s, const geo_point& where, std::string_view line1,
                                    std::string_view line2) = 0;
    // A cycle has ended; the sample is valid until the next call.
    virtual void on_cycle(const cycle_sample& sample) = 0;
    // Every host call, when the host was asked to trace them.
    virtual void on_call(const hostkit::host_call& call, double time_s) = 0;
};

// Thrown from a host call when the ride's clock has stopped advancing: the
// controller keeps calling the host but never waits, so the ride would
// never reach its end.
class ride_stalled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ride_host final : public hostkit::host {
public:
    // `ride` and `listener` outlive the host; `live` (may be null) links an interactive front end.
    ride_host(const scenario& ride, ride_host_listener& listener, pacing pace = {}, live_link* live = nullptr);

    // Whether every host call goes to the listener; set before the ride starts.
    void trace_calls(bool on) { tracing_calls_ = on; }
    // Real time begins; call just before the controller starts.
    void start() { clock_.start(); }
    // Any thread: ends the ride at the controller's next host call, cutting a real-time wait short.
    void request_quit() { clock_.request_quit(); }

    [[nodiscard]] double time_s() const { return clock_.now_s(); }
    [[nodiscard]] const vehicle& vehicle_model() const { return vehicle_; }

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
    void open_cycle();
    void close_cycle();
    void take_rider_actions();
    // Decodes the display bytes kept so far; true when the lines differ from the sample's.
    bool update_display();
    void note_call(hostkit::host_slot slot, int32_t port, int32_t channel, uint32_t value, uint32_t result);
    // Every host call: throws ride_stalled after too many without the clock moving.
    void count_call() {
        if (clock_.now_ns() != time_seen_ns_) {
            time_seen_ns_ = clock_.now_ns();
            calls_at_this_time_ = 0;
        } else if (++calls_at_this_time_ > CALLS_WITHOUT_TIME) {
            stalled();
        }
    }
    [[noreturn]] void stalled() const;
    static constexpr uint64_t CALLS_WITHOUT_TIME = 1000000;  // some 25000 cycles' worth

    ride_host_listener& listener_;
    live_link* live_;
    bool tracing_calls_ = false;
    ride_clock clock_;
    controller_clock controller_clock_;
    uint64_t time_seen_ns_ = 0;
    uint64_t calls_at_this_time_ = 0;
    uint64_t end_ns_;
    double metres_per_unit_;

    lock_button button_;
    throttle_input throttle_;
    battery_sensor battery_;
    position_receiver receiver_;
    character_display display_;
    vehicle vehicle_;

    // The cycle in progress.
    uint64_t cycle_ = 0;  // cycles opened so far
    bool motor_written_ = true;
    uint64_t cycle_start_ns_ = 0;
    double cycle_start_distance_m_ = 0.0;
    geo_point request_position_{};
    uint32_t motor_ = 0;
    int lamp_unlocked_ = 0;
    int lamp_locked_ = 0;
    // Display bytes are kept until the cycle ends and decoded then, at once.
    std::array<uint8_t, 128> display_bytes_{};
    size_t display_byte_count_ = 0;
    bool display_changed_ = false;  // bytes decoded since the lines were last compared
    size_t reply_index_ = hostkit::POSITION_REPLY_SIZE;
    const hostkit::position_reply* reply_ = nullptr;

    cycle_sample sample_;  // of the cycle in progress, then of the one just ended
};

}  // namespace vqsim
