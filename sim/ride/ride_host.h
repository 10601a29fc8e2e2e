// The simulator's host: the controller's device bus. Each host call reaches
// a device model, which works out its state lazily at the ride clock's
// current time, on the controller's thread. Time is virtual; a ride paced
// by the real clock or traced call by call wraps this host in a paced_host
// or a call_tracer (sim/ride/host_wrappers.h), so a ride that does neither
// pays nothing for them.
//
// A cycle opens with its first clock reading after the motor was written;
// the previous cycle is then complete, and its sample goes to the listener.
// The ride stops as the first cycle at or after the scenario's end time
// opens. What the samples mean (events, summary, verdicts) is for others.
//
// The slots a cycle calls are defined here, so the host kit's dispatch
// inlines them, and the device models answer a reading from what they hold
// until their next change; the rest is in ride_host.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "hostkit/bound_slots.h"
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
    // Virtual time never waits: the watchdog need not know when a call is under way.
    static constexpr bool slots_return_promptly = true;
    // The display and receiver bytes and the short waits, 75 of a cycle's 83
    // calls, leave a stop and the watchdog's question to the cycle's clock,
    // pin and analog calls: this host stops itself only at a clock reading,
    // and its waits never sleep.
    static constexpr bool answers_signals(hostkit::host_slot slot) {
        return slot != hostkit::host_slot::put_byte_b && slot != hostkit::host_slot::get_byte_b &&
               slot != hostkit::host_slot::wait_short;
    }

    // `ride` and `listener` outlive the host; `live` (may be null) links an interactive front end.
    ride_host(const scenario& ride, ride_host_listener& listener, pacing pace = {}, live_link* live = nullptr);

    // Real time begins; call just before the controller starts.
    void start() { clock_.start(); }
    // Any thread: ends the ride as the next cycle opens (a paced wait is cut short at once).
    void request_quit() { clock_.request_quit(); }

    [[nodiscard]] ride_clock& clock() { return clock_; }
    [[nodiscard]] double time_s() const { return clock_.now_s(); }
    [[nodiscard]] uint64_t cycle() const { return cycle_; }
    [[nodiscard]] const vehicle& vehicle_model() const { return vehicle_; }

    // A fault the ride started has changed a device's windows: the readings
    // held until a next change are worked out afresh.
    void forget_steady_readings();

    // The slots a cycle calls have their usual ways here, so the host kit's
    // dispatch inlines them: a reading that holds, an output written as
    // before, with no call at all; anything else takes the slot's full way
    // in ride_host.cpp. Every call counts towards the stall check.
    void write_pin(int32_t port, int32_t pin, uint8_t level) override {
        if (count_down_to_clock_check() && port == hostkit::PORT) {
            const bool lit = level != 0;
            if ((pin == hostkit::UNLOCKED_LAMP_PIN && sample_.unlocked_lamp == lit) ||
                (pin == hostkit::LOCKED_LAMP_PIN && sample_.locked_lamp == lit)) {
                return;
            }
        }
        write_pin_in_full(port, pin, level);
    }
    uint8_t read_pin(int32_t port, int32_t pin) override {
        if (count_down_to_clock_check() && port == hostkit::PORT && pin == hostkit::BUTTON_PIN &&
            button_.holds_at(time_s())) {
            return button_.held_level();
        }
        return read_pin_in_full(port, pin);
    }
    uint32_t read_analog(int32_t port, int32_t channel) override {
        if (count_down_to_clock_check() && port == hostkit::PORT) {
            if (channel == hostkit::THROTTLE_CHANNEL && throttle_.holds_at(time_s())) {
                return throttle_.held_count();
            }
            if (channel == hostkit::BATTERY_CHANNEL && vehicle_.idles_to(time_s()) &&
                battery_.holds_at(time_s(), vehicle_.distance_m())) {
                return battery_.held_count();
            }
        }
        return read_analog_in_full(port, channel);
    }
    void write_analog(int32_t port, int32_t channel, uint32_t value) override {
        // The same value, to a vehicle at rest: its speed stays as it is.
        if (count_down_to_clock_check() && port == hostkit::PORT && channel == hostkit::MOTOR_CHANNEL &&
            value == sample_.motor && vehicle_.idles_to(time_s())) {
            motor_written_ = true;
            return;
        }
        write_analog_in_full(port, channel, value);
    }
    void put_byte_a(int32_t channel, uint8_t byte) override;
    uint8_t get_byte_b(int32_t channel) override {
        if (channel == hostkit::POSITION_CHANNEL && reply_index_ < reply_.size()) {
            return reply_[reply_index_++];
        }
        return get_byte_b_otherwise();
    }
    void put_byte_b(int32_t channel, uint8_t byte) override {
        // Display bytes are kept until the cycle ends and decoded then, at once.
        if (channel != hostkit::DISPLAY_CHANNEL || !display_.take(byte)) {
            put_byte_b_otherwise(channel, byte);
        }
    }
    uint32_t now_ms() override;
    void wait_ms(uint32_t count) override;
    void wait_short(uint32_t count) override { clock_.wait_short(count); }

private:
    // The position request, once a cycle, and a display byte past a full buffer.
    void put_byte_b_otherwise(int32_t channel, uint8_t byte);
    [[gnu::cold]] uint8_t get_byte_b_otherwise();
    [[nodiscard]] bool* lamp_at(int32_t port, int32_t pin) {
        if (port == hostkit::PORT && pin == hostkit::UNLOCKED_LAMP_PIN) {
            return &sample_.unlocked_lamp;
        }
        if (port == hostkit::PORT && pin == hostkit::LOCKED_LAMP_PIN) {
            return &sample_.locked_lamp;
        }
        return nullptr;
    }
    // The full ways of the slots above, which note the sample's changes.
    [[gnu::noinline]] void write_pin_in_full(int32_t port, int32_t pin, uint8_t level);
    [[gnu::noinline]] uint8_t read_pin_in_full(int32_t port, int32_t pin);
    [[gnu::noinline]] uint32_t read_analog_in_full(int32_t port, int32_t channel);
    [[gnu::noinline]] void write_analog_in_full(int32_t port, int32_t channel, uint32_t value);
    uint32_t read_throttle();
    uint32_t read_battery();

    // The stall check. Every slot but the inline ways of the display bytes,
    // the reply and the short waits counts down to it (a full display buffer
    // and a spent reply too), so a controller that never waits does as well;
    // every so many calls it looks whether the clock moved since it last
    // looked, and throws ride_stalled after too many host calls without (a
    // loop of nothing but waits of no time is the one stall not caught).
    // False when the check is due: the slot then takes its full way, which
    // makes it (check_clock_if_due).
    [[nodiscard]] bool count_down_to_clock_check() { return --calls_until_clock_check_ != 0; }
    void check_clock_if_due() {
        if (calls_until_clock_check_ == 0) [[unlikely]] {
            check_clock_moves();
        }
    }
    // For the slots that have no inline way.
    void note_call() {
        if (!count_down_to_clock_check()) [[unlikely]] {
            check_clock_moves();
        }
    }
    [[gnu::cold]] void check_clock_moves();
    [[noreturn]] void stalled() const;
    static constexpr uint64_t CALLS_WITHOUT_TIME = 1000000;  // some 12000 cycles' worth
    static constexpr uint32_t CALLS_BETWEEN_CLOCK_CHECKS = 4096;
    void open_cycle();
    void close_cycle();
    void take_rider_actions();
    // Decodes the display bytes kept so far; true when the lines differ from the sample's.
    bool update_display();
    // The lines decoded: true when they differ from the sample's, which then takes them.
    [[gnu::noinline]] bool take_display_lines();

    ride_host_listener& listener_;
    live_link* live_;
    ride_clock clock_;
    controller_clock controller_clock_;
    uint32_t calls_until_clock_check_ = CALLS_BETWEEN_CLOCK_CHECKS;
    uint64_t time_seen_ns_ = 0;     // the clock when a check last found it moved
    uint64_t calls_at_time_seen_ = 0;  // the host kit's count of calls then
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
    double cycle_start_s_ = 0.0;
    double cycle_start_distance_m_ = 0.0;
    geo_point request_position_{};
    hostkit::position_reply reply_{};
    size_t reply_index_ = hostkit::POSITION_REPLY_SIZE;

    cycle_sample sample_;  // of the cycle in progress, then of the one just ended
    bool changed_ = true;  // a slot changed a reading or output of the sample this cycle
};

}  // namespace vqsim
