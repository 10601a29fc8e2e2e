// Rides a fresh controller instance for a number of quiet cycles against a
// bare table of slots that do nothing (the plainest host there is) and prints
// the cycle count. Every other host is measured against this one: what it
// costs beyond these figures is its own.
//
// The devices hold still: lock button up, throttle closed, battery full, and
// the receiver at vq-sim's default start, so a quiet vq-sim ride makes the
// controller do the very same work.
//
// Usage: bare_table_ride CYCLES
#include <fmt/core.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "hostkit/controller_run.h"
#include "hostkit/vehicle_facts.h"

namespace {

uint64_t cycles_wanted = 0;
uint64_t cycles_begun = 0;
bool motor_written = true;
size_t reply_index = hostkit::POSITION_REPLY_SIZE;
// vq-sim's default start, so both rides classify the same fix.
const hostkit::position_reply REPLY = hostkit::encode_position(38.8800, -77.0200);

void write_pin(int32_t, int32_t, uint8_t) {}
uint8_t read_pin(int32_t, int32_t) { return 0; }
uint32_t read_analog(int32_t, int32_t channel) { return channel == hostkit::BATTERY_CHANNEL ? hostkit::FULL_SCALE : 0; }
void write_analog(int32_t, int32_t, uint32_t) { motor_written = true; }
void put_byte_a(int32_t, uint8_t) {}
uint8_t get_byte_b(int32_t) { return REPLY[reply_index++ & (hostkit::POSITION_REPLY_SIZE - 1)]; }
void put_byte_b(int32_t, uint8_t) { reply_index = 0; }
uint32_t now_ms() {
    if (motor_written) {
        motor_written = false;
        if (cycles_begun == cycles_wanted) {
            hostkit::leave_bare_run();
        }
        ++cycles_begun;
    }
    return static_cast<uint32_t>(cycles_begun * 30);
}
void wait_ms(uint32_t) {}
void wait_short(uint32_t) {}
void never_called() { std::abort(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: {} CYCLES\n", argv[0]);
        return 2;
    }
    cycles_wanted = std::stoull(argv[1]);
    const host_io table{write_pin,   read_pin,     read_analog,  write_analog, never_called, put_byte_a, get_byte_b,
                        put_byte_b,  never_called, never_called, now_ms,       never_called, never_called,
                        never_called, never_called, wait_ms,     wait_short,   never_called, never_called};
    const hostkit::run_outcome outcome = hostkit::run_bare_table(table);
    if (outcome.end != hostkit::run_end::stopped) {
        fmt::print(stderr, "bare_table_ride: the run {}\n", outcome.describe());
        return 1;
    }
    fmt::print("cycles {}\n", cycles_begun);
    return 0;
}
