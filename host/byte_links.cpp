#include "host/byte_links.h"

#include <cstring>

#include "host/host_calls.h"

void send_bytes_a(int32_t channel, const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        put_byte_a(channel, bytes[i]);
        wait_short(BYTE_PACING);
    }
}

void send_bytes_b(int32_t channel, const uint8_t* bytes, uint32_t count) {
    // Unrolled: the display's bytes are most of the controller's own work in a cycle.
#pragma GCC unroll 4
    for (uint32_t i = 0; i < count; ++i) {
        put_byte_b(channel, bytes[i]);
        wait_short(BYTE_PACING);
    }
}

void receive_bytes_b(int32_t channel, uint8_t* buffer, uint32_t count) {
    // Unrolled whole for the 16-byte position reply of every cycle.
#pragma GCC unroll 16
    for (uint32_t i = 0; i < count; ++i) {
        buffer[i] = get_byte_b(channel);
    }
}

void send_text_a(const char* text) {
    // Texts are at most 33 characters, so the length always fits 32 bits.
    send_bytes_a(ALERT_CHANNEL, reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(strlen(text)));
}
