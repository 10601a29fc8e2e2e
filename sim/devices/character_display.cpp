#include "sim/devices/character_display.h"

#include <algorithm>

namespace vqsim {

bool character_display::receive(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return false;
    }
    // The state after a clear depends on the bytes after it alone.
    const bool from_clear = !command_ && bytes.size() >= 2 && bytes[0] == hostkit::DISPLAY_COMMAND &&
                            bytes[1] == hostkit::DISPLAY_CLEAR;
    if (from_clear && bytes.size() == last_refresh_size_ &&
        std::equal(bytes.begin(), bytes.end(), last_refresh_.begin())) {
        overflowed_ = overflowed_ || last_refresh_overflowed_;
        unknown_commands_ += last_refresh_unknown_;
        return false;
    }
    const bool overflowed_before = overflowed_;
    const uint64_t unknown_before = unknown_commands_;
    overflowed_ = false;
    for (const uint8_t byte : bytes) {
        decode(byte);
    }
    last_refresh_size_ = 0;
    if (from_clear && bytes.size() <= REMEMBERED_BYTES) {
        std::copy(bytes.begin(), bytes.end(), last_refresh_.begin());
        last_refresh_size_ = bytes.size();
        last_refresh_overflowed_ = overflowed_;
        last_refresh_unknown_ = unknown_commands_ - unknown_before;
    }
    overflowed_ = overflowed_ || overflowed_before;
    return true;
}

void character_display::clear() {
    for (auto& line : cells_) {
        line.fill(' ');
    }
    lengths_.fill(0);
    row_ = 0;
    column_ = 0;
}

std::string_view character_display::line(int index) const {
    const auto& cells = cells_[static_cast<size_t>(index)];
    size_t length = static_cast<size_t>(lengths_[static_cast<size_t>(index)]);
    while (length > 0 && cells[length - 1] == ' ') {
        --length;
    }
    return {cells.data(), length};
}

}  // namespace vqsim
