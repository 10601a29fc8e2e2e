#include "sim/devices/character_display.h"

#include <algorithm>

namespace vqsim {

void character_display::clear() {
    for (auto& line : cells_) {
        line.fill(' ');
    }
    lengths_.fill(0);
    row_ = 0;
    column_ = 0;
}

void character_display::settle() {
    for (size_t i = 0; i < pending_count_; ++i) {
        decode(pending_[i]);
    }
    pending_count_ = 0;
}

void character_display::decode(uint8_t byte) {
    if (command_) {
        command_ = false;
        if (byte == hostkit::DISPLAY_CLEAR) {
            clear();
        } else {
            ++unknown_commands_;
        }
        return;
    }
    switch (byte) {
        case hostkit::DISPLAY_COMMAND: command_ = true; return;
        case CARRIAGE_RETURN: column_ = 0; return;
        case LINE_FEED: ++row_; return;
        default: break;
    }
    if (row_ >= LINES || column_ >= COLUMNS) {
        overflowed_ = true;
        ++column_;
        return;
    }
    const auto row = static_cast<size_t>(row_);
    cells_[row][static_cast<size_t>(column_)] = static_cast<char>(byte);
    ++column_;
    lengths_[row] = std::max(lengths_[row], column_);
}

std::string_view character_display::line(int index) {
    settle();
    const auto& cells = cells_[static_cast<size_t>(index)];
    size_t length = static_cast<size_t>(lengths_[static_cast<size_t>(index)]);
    while (length > 0 && cells[length - 1] == ' ') {
        --length;
    }
    return {cells.data(), length};
}

}  // namespace vqsim
