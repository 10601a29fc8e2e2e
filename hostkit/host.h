// A host as C++ sees it: one object per controller run, whose member
// functions stand for the slots of the host table the controller calls.
#pragma once

#include <cstdint>

namespace hostkit {

// The host-table slots the controller calls, plus one for any other slot.
enum class host_slot : uint8_t {
    write_pin,
    read_pin,
    read_analog,
    write_analog,
    put_byte_a,
    get_byte_b,
    put_byte_b,
    now_ms,
    wait_ms,
    wait_short,
    unused,
};

const char* slot_name(host_slot slot);

class host {
public:
    host() = default;
    host(const host&) = delete;
    host& operator=(const host&) = delete;
    virtual ~host() = default;

    virtual void write_pin(int32_t port, int32_t pin, uint8_t level) = 0;
    virtual uint8_t read_pin(int32_t port, int32_t pin) = 0;
    virtual uint32_t read_analog(int32_t port, int32_t channel) = 0;
    virtual void write_analog(int32_t port, int32_t channel, uint32_t value) = 0;
    virtual void put_byte_a(int32_t channel, uint8_t byte) = 0;
    virtual uint8_t get_byte_b(int32_t channel) = 0;
    virtual void put_byte_b(int32_t channel, uint8_t byte) = 0;
    virtual uint32_t now_ms() = 0;
    virtual void wait_ms(uint32_t count) = 0;
    virtual void wait_short(uint32_t count) = 0;

    // Ends the run once the current host call returns to the controller.
    // Call it from inside a slot, on the controller's thread; the controller
    // never sees the next call. Before a run, it ends that run at its first call.
    void stop();
    [[nodiscard]] bool stop_requested() const { return stop_requested_; }

private:
    bool stop_requested_ = false;
};

}  // namespace hostkit
