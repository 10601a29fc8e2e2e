#include "devices/position_receiver.h"

#include <cstring>

#include "host/byte_links.h"
#include "host/host_calls.h"

namespace {

constexpr uint32_t LATITUDE_OFFSET = 0;
constexpr uint32_t LONGITUDE_OFFSET = 8;

// Bit for bit from little-endian bytes, whatever the host's byte order;
// written out in full, which the compiler turns into one 8-byte load.
double double_from_le_bytes(const uint8_t* bytes) {
    const uint64_t bits = static_cast<uint64_t>(bytes[0]) | static_cast<uint64_t>(bytes[1]) << 8U |
                          static_cast<uint64_t>(bytes[2]) << 16U | static_cast<uint64_t>(bytes[3]) << 24U |
                          static_cast<uint64_t>(bytes[4]) << 32U | static_cast<uint64_t>(bytes[5]) << 40U |
                          static_cast<uint64_t>(bytes[6]) << 48U | static_cast<uint64_t>(bytes[7]) << 56U;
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
