#include "devices/position_receiver.h"

#include <cstring>

#include "host/byte_links.h"
#include "host/host_calls.h"

namespace {

constexpr uint32_t LATITUDE_OFFSET = 0;
constexpr uint32_t LONGITUDE_OFFSET = 8;

// Bit for bit from little-endian bytes, whatever the host's byte order.
double double_from_le_bytes(const uint8_t* bytes) {
    uint64_t bits = 0;
    for (uint32_t i = 0; i < sizeof bits; ++i) {
        bits |= static_cast<uint64_t>(bytes[i]) << (8U * i);
    }
    double value = 0.0;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

position read_position() {
    uint8_t reply[POSITION_REPLY_SIZE];
    put_byte_b(POSITION_CHANNEL, POSITION_REQUEST);
    receive_bytes_b(POSITION_CHANNEL, reply, POSITION_REPLY_SIZE);
    return position{
        .latitude = double_from_le_bytes(reply + LATITUDE_OFFSET),
        .longitude = double_from_le_bytes(reply + LONGITUDE_OFFSET),
    };
}
