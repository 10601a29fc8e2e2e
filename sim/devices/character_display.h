// A two-line, 16-column character display as the rider sees it. It takes
// the controller's byte stream: 0xFE 0x01 clears it and homes the cursor,
// CR returns to the start of the line, LF moves down a line, any other byte
// is a character. A character past column 16 or below line 2 is lost and
// flagged, as it would be off the glass.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "hostkit/vehicle_facts.h"

namespace vqsim {

class character_display {
public:
    static constexpr int COLUMNS = static_cast<int>(hostkit::DISPLAY_COLUMNS);
    static constexpr int LINES = static_cast<int>(hostkit::DISPLAY_LINES);

    character_display() { clear(); }

    // A byte of the refresh in progress, kept to be decoded by settle();
    // false when the buffer is full and the byte was not taken.
    [[nodiscard]] bool take(uint8_t byte) {
        if (pending_count_ == pending_.size()) {
            return false;
        }
        // The byte first: the count is then added to where it lies, one instruction.
        pending_[pending_count_] = byte;
        ++pending_count_;
        return true;
    }
    // A byte past a full buffer: the bytes kept so far are decoded first.
    void take_past_full(uint8_t byte);
    // Decodes the bytes taken so far. A refresh that repeats the one before
    // it (a clear, then the same bytes) leaves the display as it was, so it is
    // not decoded again: a quiet ride repeats it every cycle. False when
    // nothing was decoded since the last call.
    bool settle() {
        if (pending_count_ != 0 && repeats_last_refresh()) {
            repeat_last_refresh();
        } else if (pending_count_ != 0) {
            decode_pending();
        }
        const bool decoded = decoded_;
        decoded_ = false;
        return decoded;
    }

    // One byte, decoded at once (after the bytes taken before it).
    void receive(uint8_t byte) {
        decode_pending();
        last_refresh_size_ = 0;
        decode(byte);
    }

    // The text of a line, without trailing blanks.
    [[nodiscard]] std::string_view line(int index) const;
    // Set when a character fell off the display since the last clear_overflow().
    [[nodiscard]] bool overflowed() const { return overflowed_; }
    void clear_overflow() { overflowed_ = false; }
    // Bytes after a command byte that meant nothing to the display.
    [[nodiscard]] uint64_t unknown_commands() const { return unknown_commands_; }

private:
    static constexpr uint8_t CARRIAGE_RETURN = 0x0D;
    static constexpr uint8_t LINE_FEED = 0x0A;

    void decode(uint8_t byte) {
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
    void clear();

    // Decodes the bytes taken so far, a refresh that repeats the last one included.
    void decode_pending();
    // The same bytes as the last refresh decoded, taken again.
    [[nodiscard]] bool repeats_last_refresh() const {
        if (command_ || pending_count_ != last_refresh_size_) {
            return false;
        }
        const bool first_block_equal = blocks_equal(pending_.data(), last_refresh_.data());
        if (pending_count_ <= COMPARED_BLOCK || !first_block_equal) {
            return first_block_equal;
        }
        return blocks_equal(&pending_[COMPARED_BLOCK], &last_refresh_[COMPARED_BLOCK]);
    }
    // Two blocks of COMPARED_BLOCK bytes, a word at a time with no early way out.
    static bool blocks_equal(const uint8_t* a, const uint8_t* b) {
        uint64_t difference = 0;
        for (size_t offset = 0; offset < COMPARED_BLOCK; offset += sizeof(uint64_t)) {
            uint64_t word_a = 0;
            uint64_t word_b = 0;
            std::memcpy(&word_a, a + offset, sizeof word_a);
            std::memcpy(&word_b, b + offset, sizeof word_b);
            difference |= word_a ^ word_b;
        }
        return difference == 0;
    }
    // Leaves the display as the last refresh left it, with what decoding it did.
    void repeat_last_refresh() {
        overflowed_ = overflowed_ || last_refresh_overflowed_;
        unknown_commands_ += last_refresh_unknown_;
        pending_count_ = 0;
    }

    // The bytes taken since the last settle(). The buffer is compared with
    // the last refresh's copy in fixed sizes (its first block, or whole), so
    // what lies past the count is compared too: equal bytes there prove the
    // refresh equal, and a stale difference only sends it the long way.
    static constexpr size_t PENDING_BYTES = 64;
    static constexpr size_t COMPARED_BLOCK = 32;  // a dashboard's refresh, 29 bytes, fits one
    std::array<uint8_t, PENDING_BYTES> pending_{};
    size_t pending_count_ = 0;
    bool decoded_ = false;  // bytes decoded since the last settle()
    // The last refresh decoded from a clear (the buffer as it was), and what decoding it did.
    std::array<uint8_t, PENDING_BYTES> last_refresh_{};
    size_t last_refresh_size_ = 0;  // 0: none to compare with
    bool last_refresh_overflowed_ = false;
    uint64_t last_refresh_unknown_ = 0;

    std::array<std::array<char, COLUMNS>, LINES> cells_{};
    std::array<int, LINES> lengths_{};  // written columns of each line
    int row_ = 0;
    int column_ = 0;
    bool command_ = false;  // the last byte was the command prefix
    bool overflowed_ = false;
    uint64_t unknown_commands_ = 0;
};

}  // namespace vqsim
