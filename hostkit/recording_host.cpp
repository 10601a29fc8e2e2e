/*
 * Feeds the controller one scripted input per cycle and logs each call with the cycle it fell in.
 * Cycles are inferred from the calls: a clock reading that follows a motor write opens the next
 * one. The log and the list of cycle starts are the only record of the run, and the query methods
 * rebuild lamps, display frames, motor values and alerts from them on demand.
 */
#include "hostkit/recording_host.h"

#include <algorithm>
#include <fmt/core.h>
#include <utility>

namespace hostkit {

std::string describe(const host_call& call) {
    const char* name = slot_name(call.slot);
    switch (call.slot) {
        case host_slot::write_pin:
        case host_slot::write_analog:
            return fmt::format("{}({}, {}, {})", name, call.port, call.channel, call.value);
        case host_slot::read_pin:
        case host_slot::read_analog:
            return fmt::format("{}({}, {}) -> {}", name, call.port, call.channel, call.result);
        case host_slot::put_byte_a:
        case host_slot::put_byte_b:
            // Link bytes print as two hex digits, so 10 shows as 0x0A and control characters stay
            // readable.
            return fmt::format("{}({}, 0x{:02X})", name, call.channel, call.value);
        case host_slot::get_byte_b:
            return fmt::format("{}({}) -> 0x{:02X}", name, call.channel, call.result);
        case host_slot::now_ms:
            return fmt::format("{}() -> {}", name, call.result);
        case host_slot::wait_ms:
        case host_slot::wait_short:
            return fmt::format("{}({})", name, call.value);
        case host_slot::unused:
            break;
    }
    return name;
}

std::vector<std::string> describe(const std::vector<host_call>& calls) {
    std::vector<std::string> lines;
    lines.reserve(calls.size());
    for (const host_call& call : calls) {
        lines.push_back(describe(call));
    }
    return lines;
}

recording_host::recording_host(input_script script) : script_(std::move(script)) {}

void recording_host::record(host_call call) {
    // The number of starts so far is the current cycle's number, which gives 0 during start-up. A
    // new cycle's start must therefore be pushed before its first call is recorded.
    call.cycle = cycle_starts_.size();
    log_.push_back(call);
}

uint32_t recording_host::now_ms() {
    // A cycle opens with its clock reading; a second reading before the
    // motor is written belongs to the same cycle (a refusal's time stamp).
    if (motor_written_) {
        // Checked before anything is pushed or logged, so the call that ends the run leaves no
        // trace. With a limit of 2, the third opening reading finds two starts and stops.
        if (cycle_starts_.size() >= stop_after_) {
            stop();
            return 0;
        }
        // The log's size is the index the clock reading below is about to take. The script is then
        // asked with the new count, so its first cycle is 1.
        cycle_starts_.push_back(log_.size());
        input_ = script_(cycle_starts_.size());
        motor_written_ = false;
        record({.slot = host_slot::now_ms, .result = input_.clock_ms});
        return input_.clock_ms;
    }
    const uint32_t later = input_.later_clock_ms.value_or(input_.clock_ms);
    record({.slot = host_slot::now_ms, .result = later});
    return later;
}

void recording_host::write_pin(int32_t port, int32_t pin, uint8_t level) {
    record({.slot = host_slot::write_pin, .port = port, .channel = pin, .value = level});
}

uint8_t recording_host::read_pin(int32_t port, int32_t pin) {
    const uint8_t level = (port == PORT && pin == BUTTON_PIN) ? input_.button : 0;
    record({.slot = host_slot::read_pin, .port = port, .channel = pin, .result = level});
    return level;
}

uint32_t recording_host::read_analog(int32_t port, int32_t channel) {
    uint32_t count = 0;
    if (port == PORT && channel == THROTTLE_CHANNEL) {
        count = input_.throttle;
    } else if (port == PORT && channel == BATTERY_CHANNEL) {
        count = input_.battery;
    }
    record({.slot = host_slot::read_analog, .port = port, .channel = channel, .result = count});
    return count;
}

void recording_host::write_analog(int32_t port, int32_t channel, uint32_t value) {
    // Any analog write completes the cycle, whatever its port or channel. Further writes before
    // the next clock reading change nothing.
    motor_written_ = true;
    record({.slot = host_slot::write_analog, .port = port, .channel = channel, .value = value});
}

void recording_host::put_byte_a(int32_t channel, uint8_t byte) {
    record({.slot = host_slot::put_byte_a, .channel = channel, .value = byte});
}

uint8_t recording_host::get_byte_b(int32_t channel) {
    uint8_t byte = 0;
    // Hands out the reply one byte per call. Before the first request and after the last byte the
    // index equals POSITION_REPLY_SIZE, and the controller reads 0.
    if (channel == POSITION_CHANNEL && reply_index_ < POSITION_REPLY_SIZE) {
        byte = input_.position[reply_index_++];
    }
    record({.slot = host_slot::get_byte_b, .channel = channel, .result = byte});
    return byte;
}

void recording_host::put_byte_b(int32_t channel, uint8_t byte) {
    // A request in the middle of a reply starts again from its first byte.
    if (channel == POSITION_CHANNEL && byte == POSITION_REQUEST) {
        reply_index_ = 0;
    }
    record({.slot = host_slot::put_byte_b, .channel = channel, .value = byte});
}

void recording_host::wait_ms(uint32_t count) { record({.slot = host_slot::wait_ms, .value = count}); }

void recording_host::wait_short(uint32_t count) { record({.slot = host_slot::wait_short, .value = count}); }

std::vector<host_call>::const_iterator recording_host::cycle_begin(uint64_t number) const {
    if (number == 0) {
        return log_.begin();
    }
    // A cycle that did not begin gets an empty range, since cycle_end gives the log's end for it
    // too.
    if (number > cycle_starts_.size()) {
        return log_.end();
    }
    return log_.begin() + static_cast<std::ptrdiff_t>(cycle_starts_[number - 1]);
}

std::vector<host_call>::const_iterator recording_host::cycle_end(uint64_t number) const {
    // A cycle ends where the next begins, and cycle_starts_[number] is that next start because the
    // vector counts from 0. With starts {4, 20, 36}, cycle 0 is calls 0 to 3, cycle 2 is calls 20
    // to 35, and cycle 3 runs to the end of the log.
    if (number >= cycle_starts_.size()) {
        return log_.end();
    }
    return log_.begin() + static_cast<std::ptrdiff_t>(cycle_starts_[number]);
}

std::vector<host_call> recording_host::startup_calls() const { return {cycle_begin(0), cycle_end(0)}; }

std::vector<host_call> recording_host::cycle_calls(uint64_t number) const {
    if (number == 0) {
        return {};
    }
    return {cycle_begin(number), cycle_end(number)};
}

namespace {
// The display stream cut at each clear command: one entry per clear, holding
// the characters written after it. Bytes before the first clear are dropped.
std::vector<std::string> split_display_stream(const std::vector<uint8_t>& stream) {
    std::vector<std::string> frames;
    for (size_t i = 0; i < stream.size(); ++i) {
        // Only the pair of command and clear cuts the stream. A command byte followed by something
        // else, or standing last, stays in the frame as an ordinary character.
        if (stream[i] == DISPLAY_COMMAND && i + 1 < stream.size() && stream[i + 1] == DISPLAY_CLEAR) {
            frames.emplace_back();
            ++i;
        } else if (!frames.empty()) {
            frames.back().push_back(static_cast<char>(stream[i]));
        }
    }
    return frames;
}

std::vector<uint8_t> display_bytes(std::vector<host_call>::const_iterator first,
                                   std::vector<host_call>::const_iterator last) {
    std::vector<uint8_t> bytes;
    for (auto it = first; it != last; ++it) {
        if (it->slot == host_slot::put_byte_b && it->channel == DISPLAY_CHANNEL) {
            bytes.push_back(static_cast<uint8_t>(it->value));
        }
    }
    return bytes;
}
}  // namespace

std::vector<std::string> recording_host::display_frames() const {
    return split_display_stream(display_bytes(log_.begin(), log_.end()));
}

std::string recording_host::display_text(uint64_t number) const {
    // Reads from the start of the log, not of the cycle, because the display keeps its text
    // through cycles that do not redraw it.
    const std::vector<std::string> frames = split_display_stream(display_bytes(log_.begin(), cycle_end(number)));
    return frames.empty() ? std::string() : frames.back();
}

lamp_levels recording_host::lamps(uint64_t number) const {
    lamp_levels levels;
    // The last write in the cycle wins. Levels are not carried over from earlier cycles, so a lamp
    // left alone in this one stays at -1.
    for (auto it = cycle_begin(number); it != cycle_end(number); ++it) {
        if (it->slot == host_slot::write_pin && it->port == PORT) {
            if (it->channel == UNLOCKED_LAMP_PIN) {
                levels.unlocked = static_cast<int>(it->value);
            } else if (it->channel == LOCKED_LAMP_PIN) {
                levels.locked = static_cast<int>(it->value);
            }
        }
    }
    return levels;
}

std::vector<uint32_t> recording_host::motor_values() const {
    std::vector<uint32_t> values;
    for (const host_call& call : log_) {
        // Takes one value per analog write, so entries line up with cycles only while the
        // controller writes once in each.
        if (call.slot == host_slot::write_analog) {
            values.push_back(call.value);
        }
    }
    return values;
}

std::string recording_host::alert_text() const {
    std::string text;
    for (const host_call& call : log_) {
        if (call.slot == host_slot::put_byte_a && call.channel == ALERT_CHANNEL) {
            text.push_back(static_cast<char>(call.value));
        }
    }
    return text;
}

std::vector<uint64_t> recording_host::alert_cycles() const {
    std::vector<uint64_t> cycles;
    for (const host_call& call : log_) {
        // Cycle numbers in the log do not decrease, so comparing with the last entry is enough to
        // drop repeats: bytes sent in cycles 3, 3 and 7 give {3, 7}.
        if (call.slot == host_slot::put_byte_a && (cycles.empty() || cycles.back() != call.cycle)) {
            cycles.push_back(call.cycle);
        }
    }
    return cycles;
}

}  // namespace hostkit
