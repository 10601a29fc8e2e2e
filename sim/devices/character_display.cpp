#include "sim/devices/character_display.h"

namespace vqsim {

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
