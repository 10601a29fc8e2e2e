// Byte-link helpers shared by the display, the position receiver and the
// alert line. Every byte sent costs one wait_short(10); receiving costs none.
#ifndef VQ_BYTE_LINKS_H
#define VQ_BYTE_LINKS_H

#include <cstdint>

constexpr uint32_t BYTE_PACING = 10;  // wait_short count after every byte sent
constexpr int32_t ALERT_CHANNEL = 0;  // link A channel of the alert line

// `count` bytes out on link A `channel`, each followed by wait_short(10).
void send_bytes_a(int32_t channel, const uint8_t* bytes, uint32_t count);
// `count` bytes out on link B `channel`, each followed by wait_short(10).
void send_bytes_b(int32_t channel, const uint8_t* bytes, uint32_t count);
// `count` bytes in from link B `channel` into `buffer`, in order, with no wait.
void receive_bytes_b(int32_t channel, uint8_t* buffer, uint32_t count);
// The zero-terminated `text` out on the alert line; the terminator is not sent.
void send_text_a(const char* text);

#endif
