/*
 * Decodes the controller's buffered bytes into the display's cells and remembers what a refresh
 * that began with a clear did, so that an identical one can be replayed without decoding. Bytes
 * gather in pending_ until they are decoded; when the buffer is full, that happens early to make
 * room.
 */
#include "sim/devices/character_display.h"

#include <algorithm>

namespace vqsim {

void character_display::decode_pending() {
    if (pending_count_ == 0) {
        return;
    }
    if (repeats_last_refresh()) {
        repeat_last_refresh();
        return;
    }
    // The state after a clear depends on the bytes after it alone.
    const bool from_clear = !command_ && pending_count_ >= 2 && pending_[0] == hostkit::DISPLAY_COMMAND &&
                            pending_[1] == hostkit::DISPLAY_CLEAR;
    // The flag is lowered during the loop so that it shows what these bytes alone did, which is
    // what a replay must repeat; the earlier value is merged back afterwards.
    const bool overflowed_before = overflowed_;
    const uint64_t unknown_before = unknown_commands_;
    overflowed_ = false;
    for (size_t i = 0; i < pending_count_; ++i) {
        decode(pending_[i]);
    }
    last_refresh_size_ = 0;
    if (from_clear) {
        last_refresh_ = pending_;
        last_refresh_size_ = pending_count_;
        last_refresh_overflowed_ = overflowed_;
        last_refresh_unknown_ = unknown_commands_ - unknown_before;
    }
    overflowed_ = overflowed_ || overflowed_before;
    pending_count_ = 0;
    decoded_ = true;
}

void character_display::take_past_full(uint8_t byte) {
    decode_pending();
    last_refresh_size_ = 0;  // what follows is not a whole refresh
    pending_[pending_count_++] = byte;
}

void character_display::clear() {
    for (auto& row_cells : cells_) {
        row_cells.fill(' ');
    }
    lengths_.fill(0);
    row_ = 0;
    column_ = 0;
}

// The view points into cells_, so decoding more bytes changes the text under it.
std::string_view character_display::line(int index) const {
    const auto& cells = cells_[static_cast<size_t>(index)];
    size_t length = static_cast<size_t>(lengths_[static_cast<size_t>(index)]);
    while (length > 0 && cells[length - 1] == ' ') {
        --length;
    }
    return {cells.data(), length};
}

}  // namespace vqsim
