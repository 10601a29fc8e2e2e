/*
 * Builds the position receiver's reply and cuts the display's byte stream into frames, as two
 * independent conversions.
 */
#include "hostkit/wire_formats.h"

#include <bit>

namespace hostkit {

namespace {
void put_little_endian(uint64_t bits, uint8_t* out) {
    for (size_t i = 0; i < sizeof bits; ++i) {
        // Shifting takes the lowest byte first whatever the host's own byte order: 0x0102 gives
        // 0x02, then 0x01.
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}
}  // namespace

position_reply encode_position(double latitude, double longitude) {
    position_reply reply{};
    put_little_endian(std::bit_cast<uint64_t>(latitude), reply.data());
    put_little_endian(std::bit_cast<uint64_t>(longitude), reply.data() + 8);
    return reply;
}

std::vector<std::string> split_display_stream(const std::vector<uint8_t>& stream) {
    std::vector<std::string> frames;
    for (size_t i = 0; i < stream.size(); ++i) {
        // A command byte that ends the stream or precedes anything but a clear is treated like
        // ordinary text.
        if (stream[i] == DISPLAY_COMMAND && i + 1 < stream.size() && stream[i + 1] == DISPLAY_CLEAR) {
            frames.emplace_back();
            ++i;
        } else if (!frames.empty()) {
            frames.back().push_back(static_cast<char>(stream[i]));
        }
    }
    return frames;
}

}  // namespace hostkit
