// The byte formats the controller speaks, from the host's side.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace hostkit {

constexpr int32_t DISPLAY_CHANNEL = 0;
constexpr int32_t POSITION_CHANNEL = 1;
constexpr int32_t ALERT_CHANNEL = 0;
constexpr uint8_t DISPLAY_COMMAND = 0xFE;
constexpr uint8_t DISPLAY_CLEAR = 0x01;
constexpr uint8_t POSITION_REQUEST = 0xFF;
constexpr size_t POSITION_REPLY_SIZE = 16;

using position_reply = std::array<uint8_t, POSITION_REPLY_SIZE>;

// The receiver's reply for a fix: latitude then longitude, little-endian binary64.
position_reply encode_position(double latitude, double longitude);

// The display stream cut at each clear command: one entry per clear, holding
// the characters written after it. Bytes before the first clear are dropped.
std::vector<std::string> split_display_stream(const std::vector<uint8_t>& stream);

}  // namespace hostkit
