// A two-line, 16-column character display as the rider sees it. It takes
// the controller's byte stream: 0xFE 0x01 clears it and homes the cursor,
// CR returns to the start of the line, LF moves down a line, any other byte
// is a character. A character past column 16 or below line 2 is lost and
// flagged, as it would be off the glass.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "hostkit/wire_formats.h"

namespace vqsim {

class character_display {
public:
    static constexpr int COLUMNS = 16;
    static constexpr int LINES = 2;

    character_display() { clear(); }

    // Inline: it takes every byte the controller sends the display. The
    // bytes are only queued here and decoded when the display is looked at,
    // once a cycle, in one tight loop instead of one state machine step per call.
    void receive(uint8_t byte) {
        pending_[pending_count_++] = byte;
        if (pending_count_ == pending_.size()) {
            settle();
        }
    }

    // The text of a line, without trailing blanks.
    [[nodiscard]] std::string_view line(int index);
    // Set when a character fell off the display since the last clear_overflow().
    [[nodiscard]] bool overflowed() {
        settle();
        return overflowed_;
    }
    void clear_overflow() {
        settle();
        overflowed_ = false;
    }
    // Bytes after a command byte that meant nothing to the display.
    [[nodiscard]] uint64_t unknown_commands() {
        settle();
        return unknown_commands_;
    }

private:
    static constexpr uint8_t CARRIAGE_RETURN = 0x0D;
    static constexpr uint8_t LINE_FEED = 0x0A;

    void clear();
    // Decodes the queued bytes.
    void settle();
    void decode(uint8_t byte);

    std::array<std::array<char, COLUMNS>, LINES> cells_{};
    std::array<int, LINES> lengths_{};  // written columns of each line
    int row_ = 0;
    int column_ = 0;
    bool command_ = false;  // the last byte was the command prefix
    bool overflowed_ = false;
    uint64_t unknown_commands_ = 0;
    std::array<uint8_t, 256> pending_{};  // received, not yet decoded
    size_t pending_count_ = 0;
};

}  // namespace vqsim
