// The position receiver on link B channel 1.
//
// Request, controller to receiver: one byte 0xFF, sent with no wait after it.
// Reply, receiver to controller, 16 bytes, no header, length or checksum:
//   offset 0, 8 bytes   latitude,  degrees, IEEE 754 binary64, least significant byte first
//   offset 8, 8 bytes   longitude, degrees, IEEE 754 binary64, least significant byte first
#ifndef VQ_POSITION_RECEIVER_H
#define VQ_POSITION_RECEIVER_H

#include <cstdint>

#include "devices/position.h"

constexpr int32_t POSITION_CHANNEL = 1;
constexpr uint8_t POSITION_REQUEST = 0xFF;
constexpr uint32_t POSITION_REPLY_SIZE = 16;

// Requests and reads one fix. Whatever 16 bytes arrive are taken as the fix.
position read_position();

#endif
