// The plainest host there is: a table of slots that do nothing, called by the
// controller with nothing of the host kit in between. Fixed inputs (battery
// full, throttle shut, button up, position 0, 0), outputs dropped; the clock
// counts cycles by its opening readings, 30 ms apart, and ends the run as
// cycle `cycles` + 1 begins.
#pragma once

#include <chrono>
#include <cstdint>

#include "host/host_io.h"
#include "hostkit/controller_run.h"

namespace vqbench::bare_table {

inline uint64_t cycles_to_run = 0;
inline uint64_t cycles_begun = 0;

// A quiet cycle reads the clock once, at its start.
inline uint32_t now_ms() {
    if (cycles_begun == cycles_to_run) {
        hostkit::end_table_run();
    }
    ++cycles_begun;
    return static_cast<uint32_t>(cycles_begun * 30);
}

// Wall time from the opening of the first cycle to the end of the run, noted
// by timed_now_ms. Reading the time costs stack below the slot, so the
// plain now_ms is the one for the stack figure.
// Kept as times since the clock's epoch: a duration starts from zero without
// a constructor that might throw before main.
inline std::chrono::steady_clock::duration first_cycle{};
inline std::chrono::steady_clock::duration run_end{};

inline uint32_t timed_now_ms() {
    if (cycles_begun == cycles_to_run) {
        run_end = std::chrono::steady_clock::now().time_since_epoch();
    } else if (cycles_begun == 0) {
        first_cycle = std::chrono::steady_clock::now().time_since_epoch();
    }
    return now_ms();
}
inline void write_pin(int32_t, int32_t, uint8_t) {}
inline uint8_t read_pin(int32_t, int32_t) { return 0; }
inline uint32_t read_analog(int32_t, int32_t channel) { return channel == 1 ? 4095 : 0; }
inline void write_analog(int32_t, int32_t, uint32_t) {}
inline void put_byte_a(int32_t, uint8_t) {}
inline uint8_t get_byte_b(int32_t) { return 0; }
inline void put_byte_b(int32_t, uint8_t) {}
inline void wait_ms(uint32_t) {}
inline void wait_short(uint32_t) {}

// The table for a run of `cycles` quiet cycles; one run at a time.
inline host_io table(uint64_t cycles, bool timed = false) {
    cycles_to_run = cycles;
    cycles_begun = 0;
    host_io io{};
    io.write_pin = write_pin;
    io.read_pin = read_pin;
    io.read_analog = read_analog;
    io.write_analog = write_analog;
    io.put_byte_a = put_byte_a;
    io.get_byte_b = get_byte_b;
    io.put_byte_b = put_byte_b;
    io.now_ms = timed ? timed_now_ms : now_ms;
    io.wait_ms = wait_ms;
    io.wait_short = wait_short;
    return io;
}

}  // namespace vqbench::bare_table
