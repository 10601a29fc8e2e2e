// The controller's only way to reach the host: one wrapper per slot it calls,
// each routed through the table that vq_main installed. Byte-sized arguments
// are narrowed to their low 8 bits here, so callers may pass wider values.
#ifndef VQ_HOST_CALLS_H
#define VQ_HOST_CALLS_H

#include <cstdint>

#include "host/host_io.h"

// Installs the host's table; vq_main does this before any host call.
void install_host_table(const host_io& io);

// Digital pin `pin` of `port` driven to `level` (low 8 bits).
void write_pin(int32_t port, int32_t pin, uint32_t level);
// Level of digital pin `pin` of `port`; nonzero is active.
uint8_t read_pin(int32_t port, int32_t pin);
// Analog count of `channel` on `port`; 4095 is full scale, larger counts pass through.
uint32_t read_analog(int32_t port, int32_t channel);
// Analog output `channel` of `port` set to `value` (4095 full scale).
void write_analog(int32_t port, int32_t channel, uint32_t value);
// One byte (low 8 bits) out on link A `channel`.
void put_byte_a(int32_t channel, uint32_t byte);
// One byte in from link B `channel`.
uint8_t get_byte_b(int32_t channel);
// One byte (low 8 bits) out on link B `channel`.
void put_byte_b(int32_t channel, uint32_t byte);
// Host clock in milliseconds, wrapping modulo 2^32.
uint32_t now_ms();
// Returns after `count` milliseconds.
void wait_ms(uint32_t count);
// Short pause of `count` host units; paces every byte sent and every cycle.
void wait_short(uint32_t count);

#endif
