/*
 * Routes the controller's host calls through one private copy of the host's function table.
 * install_host_table must come first, because the slots start out null and no wrapper tests its
 * slot before calling it. Pin levels and link bytes are narrowed on the way out.
 */
#include "host/host_calls.h"

namespace {
// Zero until vq_main installs the host's table; unchanged afterwards.
host_io host_table;

constexpr uint32_t BYTE_MASK = 0xFFU;

uint8_t low_byte(uint32_t value) { return static_cast<uint8_t>(value & BYTE_MASK); }
}  // namespace

// Copies the whole table, so the caller's own need not outlive this call.
void install_host_table(const host_io& io) { host_table = io; }

void write_pin(int32_t port, int32_t pin, uint32_t level) { host_table.write_pin(port, pin, low_byte(level)); }
uint8_t read_pin(int32_t port, int32_t pin) { return host_table.read_pin(port, pin); }
uint32_t read_analog(int32_t port, int32_t channel) { return host_table.read_analog(port, channel); }
void write_analog(int32_t port, int32_t channel, uint32_t value) { host_table.write_analog(port, channel, value); }
void put_byte_a(int32_t channel, uint32_t byte) { host_table.put_byte_a(channel, low_byte(byte)); }
uint8_t get_byte_b(int32_t channel) { return host_table.get_byte_b(channel); }
void put_byte_b(int32_t channel, uint32_t byte) { host_table.put_byte_b(channel, low_byte(byte)); }
uint32_t now_ms() { return host_table.now_ms(); }
void wait_ms(uint32_t count) { host_table.wait_ms(count); }
void wait_short(uint32_t count) { host_table.wait_short(count); }
