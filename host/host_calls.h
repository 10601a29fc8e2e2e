// The controller's only way to reach the host: one wrapper per slot it calls,
// each routed through the table that vq_main installed. What each slot is
// passed and returns is stated once, in host/host_io.h. Byte-sized arguments
// (pin levels, link bytes) are narrowed to their low 8 bits here, so callers
// may pass wider values.
#ifndef VQ_HOST_CALLS_H
#define VQ_HOST_CALLS_H

#include <cstdint>

#include "host/host_io.h"

// Installs the host's table; vq_main does this before any host call.
void install_host_table(const host_io& io);

void write_pin(int32_t port, int32_t pin, uint32_t level);
uint8_t read_pin(int32_t port, int32_t pin);
uint32_t read_analog(int32_t port, int32_t channel);
void write_analog(int32_t port, int32_t channel, uint32_t value);
void put_byte_a(int32_t channel, uint32_t byte);
uint8_t get_byte_b(int32_t channel);
void put_byte_b(int32_t channel, uint32_t byte);
uint32_t now_ms();
void wait_ms(uint32_t count);
void wait_short(uint32_t count);

#endif
