// What a ride may add around its host, each as a host of its own that passes
// every call through: pacing by the real clock, and tracing every call. A
// ride that uses neither hands the kit the bare ride host and pays nothing.
#pragma once

#include <cstdint>

#include "hostkit/controller_run.h"
#include "hostkit/host.h"
#include "hostkit/recording_host.h"
#include "sim/ride/ride_clock.h"
#include "sim/ride/ride_host.h"

namespace vqsim {

// After every wait, sleeps until the real clock has caught up with the ride's.
template <class Inner>
class paced_host final : public hostkit::host {
public:
    paced_host(Inner& inner, ride_clock& clock) : inner_(inner), clock_(clock) {}

    void write_pin(int32_t port, int32_t pin, uint8_t level) override { inner_.write_pin(port, pin, level); }
    uint8_t read_pin(int32_t port, int32_t pin) override { return inner_.read_pin(port, pin); }
    uint32_t read_analog(int32_t port, int32_t channel) override { return inner_.read_analog(port, channel); }
    void write_analog(int32_t port, int32_t channel, uint32_t value) override {
        inner_.write_analog(port, channel, value);
    }
    void put_byte_a(int32_t channel, uint8_t byte) override { inner_.put_byte_a(channel, byte); }
    uint8_t get_byte_b(int32_t channel) override { return inner_.get_byte_b(channel); }
    void put_byte_b(int32_t channel, uint8_t byte) override { inner_.put_byte_b(channel, byte); }
    uint32_t now_ms() override { return inner_.now_ms(); }
    void wait_ms(uint32_t count) override {
        inner_.wait_ms(count);
        catch_up();
    }
    void wait_short(uint32_t count) override {
        inner_.wait_short(count);
        catch_up();
    }

private:
    void catch_up() {
        if (!clock_.catch_up()) {
            stop();  // a quit cut the sleep short
        }
    }

    Inner& inner_;
    ride_clock& clock_;
};

// Receives every host call of a traced ride, on the controller's thread.
class call_listener {
public:
    virtual ~call_listener() = default;
    virtual void on_call(const hostkit::host_call& call, double time_s) = 0;
};

// Tells the listener of every call with its result, stamped with the ride
// host's cycle and time, except the clock reading that ends the ride.
template <class Inner>
class call_tracer final : public hostkit::host {
public:
    static constexpr bool slots_return_promptly = !hostkit::slot_binding::marks_host_calls<Inner>();

    call_tracer(Inner& inner, const ride_host& ride, call_listener& listener)
        : inner_(inner), ride_(ride), listener_(listener) {}

    void write_pin(int32_t port, int32_t pin, uint8_t level) override {
        inner_.write_pin(port, pin, level);
        note(hostkit::host_slot::write_pin, port, pin, level, 0);
    }
    uint8_t read_pin(int32_t port, int32_t pin) override {
        const uint8_t level = inner_.read_pin(port, pin);
        note(hostkit::host_slot::read_pin, port, pin, 0, level);
        return level;
    }
    uint32_t read_analog(int32_t port, int32_t channel) override {
        const uint32_t count = inner_.read_analog(port, channel);
        note(hostkit::host_slot::read_analog, port, channel, 0, count);
        return count;
    }
    void write_analog(int32_t port, int32_t channel, uint32_t value) override {
        inner_.write_analog(port, channel, value);
        note(hostkit::host_slot::write_analog, port, channel, value, 0);
    }
    void put_byte_a(int32_t channel, uint8_t byte) override {
        inner_.put_byte_a(channel, byte);
        note(hostkit::host_slot::put_byte_a, -1, channel, byte, 0);
    }
    uint8_t get_byte_b(int32_t channel) override {
        const uint8_t byte = inner_.get_byte_b(channel);
        note(hostkit::host_slot::get_byte_b, -1, channel, 0, byte);
        return byte;
    }
    void put_byte_b(int32_t channel, uint8_t byte) override {
        inner_.put_byte_b(channel, byte);
        note(hostkit::host_slot::put_byte_b, -1, channel, byte, 0);
    }
    uint32_t now_ms() override {
        const uint32_t clock = inner_.now_ms();
        if (!hostkit::stop_requested_on_this_thread()) {
            note(hostkit::host_slot::now_ms, -1, -1, 0, clock);
        }
        return clock;
    }
    void wait_ms(uint32_t count) override {
        note(hostkit::host_slot::wait_ms, -1, -1, count, 0);
        inner_.wait_ms(count);
    }
    void wait_short(uint32_t count) override {
        note(hostkit::host_slot::wait_short, -1, -1, count, 0);
        inner_.wait_short(count);
    }

private:
    void note(hostkit::host_slot slot, int32_t port, int32_t channel, uint32_t value, uint32_t result) {
        listener_.on_call(
            {.slot = slot, .port = port, .channel = channel, .value = value, .result = result, .cycle = ride_.cycle()},
            ride_.time_s());
    }

    Inner& inner_;
    const ride_host& ride_;
    call_listener& listener_;
};

}  // namespace vqsim
