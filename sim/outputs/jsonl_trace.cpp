// One JSON object per line for every host call, e.g.
//   {"cycle":12,"time_s":0.372,"slot":"read_analog","args":{"port":0,"channel":1},"result":4095}
// The trace is hot (every host call, some 83 a cycle), so each slot's line is
// laid out once at the start: nlohmann-json writes its fixed text (keys, slot
// name), and each call only fills in the numbers. A line is put together in a
// stack buffer and goes into the file's buffer in one append, with no heap
// allocation. Most calls share the cycle and the clock of the call before, so
// the line's start with those two numbers is kept and written again only when
// one of them moves: the shortest digits of the time are the dear part. The
// safety monitors' findings follow the calls, one object each:
//   {"finding":"no-drive-intrusion","from_s":254.878,"to_s":290.028,...,"text":"..."}
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include <fmt/compile.h>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

using hostkit::host_slot;

constexpr size_t SLOT_COUNT = static_cast<size_t>(host_slot::unused) + 1;

// Where an argument's number comes from in a host_call.
enum class source : uint8_t { port, channel, value };

struct argument {
    const char* name;
    source from;
};

// The arguments of a slot, in call order, and whether it returns a value.
struct slot_shape {
    std::array<argument, 3> arguments;
    size_t argument_count;
    bool returns;
};

slot_shape shape_of(host_slot slot) {
    using enum source;
    switch (slot) {
        case host_slot::write_pin: return {{{{"port", port}, {"pin", channel}, {"level", value}}}, 3, false};
        case host_slot::read_pin: return {{{{"port", port}, {"pin", channel}}}, 2, true};
        case host_slot::read_analog: return {{{{"port", port}, {"channel", channel}}}, 2, true};
        case host_slot::write_analog: return {{{{"port", port}, {"channel", channel}, {"value", value}}}, 3, false};
        case host_slot::put_byte_a: return {{{{"channel", channel}, {"byte", value}}}, 2, false};
        case host_slot::get_byte_b: return {{{{"channel", channel}}}, 1, true};
        case host_slot::put_byte_b: return {{{{"channel", channel}, {"byte", value}}}, 2, false};
        case host_slot::now_ms: return {{}, 0, true};
        case host_slot::wait_ms:
        case host_slot::wait_short: return {{{{"count", value}}}, 1, false};
        case host_slot::unused: break;
    }
    return {{{{"port", port}, {"channel", channel}, {"value", value}}}, 3, true};
}

std::string key(const char* name) { return nlohmann::json(name).dump() + ":"; }

// A number's decimal digits at `out`; returns their end.
template <class Number>
char* put_number(char* out, Number number) {
    return fmt::format_to(out, FMT_COMPILE("{}"), number);
}

// The argument a call passes from `from`.
char* put_argument(char* out, source from, const hostkit::host_call& call) {
    switch (from) {
        case source::port: return put_number(out, call.port);
        case source::channel: return put_number(out, call.channel);
        case source::value: return put_number(out, call.value);
    }
    return out;
}

// A piece of fixed text in a room of constant size, so that it is copied with
// a few wide moves instead of a call to memcpy; the bytes past its size are
// copied too and then written over.
struct fixed_text {
    static constexpr size_t ROOM = 48;
    std::array<char, ROOM> room{};
    size_t size = 0;

    explicit fixed_text(const std::string& text = {}) : size(text.size()) {
        if (size > ROOM) {
            throw std::logic_error("JSONL trace: a line's fixed text does not fit its room: " + text);
        }
        std::memcpy(room.data(), text.data(), size);
    }
    // `out` must have ROOM bytes of space.
    char* put(char* out) const {
        std::memcpy(out, room.data(), ROOM);
        return out + size;
    }
};

// What follows "time_s" in a slot's line, as fixed text between the numbers:
//   ,"slot":"name","args":{"a":N,"b":N},"result":N}
// text[0] leads to the first argument (or what follows the arguments), and so
// on; the last piece ends the line.
struct line_layout {
    std::array<fixed_text, 5> text;
    std::array<source, 3> sources{};
    size_t argument_count = 0;
    bool returns = false;
};

line_layout layout_of(host_slot slot) {
    const slot_shape shape = shape_of(slot);
    line_layout line;
    line.argument_count = shape.argument_count;
    line.returns = shape.returns;
    // Formatted, never joined with operator+ or assigned: GCC 12 at -O3 warns
    // falsely (-Wrestrict) on those.
    const std::string head =
        fmt::format(",{}{},{}{{", key("slot"), nlohmann::json(hostkit::slot_name(slot)).dump(), key("args"));
    for (size_t i = 0; i < shape.argument_count; ++i) {
        const std::string_view lead = i == 0 ? std::string_view{head} : ",";
        line.text[i] = fixed_text(fmt::format("{}{}", lead, key(shape.arguments[i].name)));
        line.sources[i] = shape.arguments[i].from;
    }
    std::string next = fmt::format("{}}}", shape.argument_count == 0 ? std::string_view{head} : "");
    if (shape.returns) {
        line.text[shape.argument_count] = fixed_text(fmt::format("{},{}", next, key("result")));
        next.clear();
    }
    line.text[shape.argument_count + (shape.returns ? 1 : 0)] = fixed_text(fmt::format("{}}}\n", next));
    return line;
}

// The start of every line, {"cycle":N,"time_s":T, kept for the next call while
// the cycle and the clock (compared by its bits) hold still.
class line_start {
public:
    // The keys, a 64-bit cycle and the time at its longest: 24 characters and ".0".
    static constexpr size_t ROOM = 2 * fixed_text::ROOM + 20 + 24 + 2;

    line_start() : cycle_key_(fmt::format("{{{}", key("cycle"))), time_key_(fmt::format(",{}", key("time_s"))) {}

    std::string_view text_of(uint64_t cycle, double time_s) {
        const uint64_t bits = std::bit_cast<uint64_t>(time_s);
        if (!written_ || cycle != cycle_ || bits != bits_) {
            char* end = cycle_key_.put(text_.data());
            end = put_number(end, cycle);
            end = time_key_.put(end);
            end = put_time(end, time_s);
            size_ = static_cast<size_t>(end - text_.data());
            cycle_ = cycle;
            bits_ = bits;
            written_ = true;
        }
        return {text_.data(), size_};
    }

private:
    // Shortest text that reads back to the same double, always with a fraction
    // or exponent so readers see a real number; JSON has no NaN or infinity.
    static char* put_time(char* out, double time_s) {
        if (!std::isfinite(time_s)) {
            return std::copy_n("null", 4, out);
        }
        char* end = fmt::format_to(out, FMT_COMPILE("{}"), time_s);
        // A plain loop: find_first_of calls memchr for every character, which costs more than the test.
        if (std::none_of(out, end, [](char c) { return c == '.' || c == 'e'; })) {
            end = std::copy_n(".0", 2, end);
        }
        return end;
    }

    fixed_text cycle_key_, time_key_;
    std::array<char, ROOM> text_{};
    size_t size_ = 0;
    bool written_ = false;
    uint64_t cycle_ = 0;
    uint64_t bits_ = 0;
};

class jsonl_trace final : public ride_observer {
public:
    explicit jsonl_trace(const std::filesystem::path& path) : file_(path, "JSONL trace") {
        for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
            lines_[slot] = layout_of(static_cast<host_slot>(slot));
        }
    }

    [[nodiscard]] bool wants_calls() const override { return true; }

    void on_call(const hostkit::host_call& call, double time_s) override {
        const auto index = static_cast<size_t>(call.slot);
        const line_layout& line = lines_[index < SLOT_COUNT ? index : SLOT_COUNT - 1];
        const std::string_view start = start_.text_of(call.cycle, time_s);
        char text[MAX_LINE];
        std::memcpy(text, start.data(), line_start::ROOM);
        char* end = text + start.size();
        size_t piece = 0;
        for (size_t i = 0; i < line.argument_count; ++i) {
            end = line.text[piece++].put(end);
            end = put_argument(end, line.sources[i], call);
        }
        if (line.returns) {
            end = line.text[piece++].put(end);
            end = put_number(end, call.result);
        }
        end = line.text[piece].put(end);
        file_.append(std::string_view(text, static_cast<size_t>(end - text)));
        file_.wrote();
    }

    // The safety monitors' findings close the trace, one object each.
    void on_finish(const ride_summary& summary) override {
        for (const monitor_finding& finding : summary.findings) {
            const nlohmann::ordered_json line = {
                {"finding", monitor_rule_name(finding.rule)}, {"from_s", finding.from_s},
                {"to_s", finding.to_s},                       {"latitude", finding.latitude},
                {"longitude", finding.longitude},             {"end_latitude", finding.end_latitude},
                {"end_longitude", finding.end_longitude},     {"text", finding.text}};
            file_.append(line.dump());
            file_.put('\n');
        }
        file_.close();
    }

private:
    // The line's start, then up to five pieces of fixed text, each copied whole, three 32-bit
    // arguments ("-2147483648") and a 32-bit result.
    static constexpr size_t MAX_LINE = line_start::ROOM + 5 * fixed_text::ROOM + size_t{3} * 11 + 10;

    output_file file_;
    std::array<line_layout, SLOT_COUNT> lines_;
    line_start start_;
};

}  // namespace

std::unique_ptr<ride_observer> make_jsonl_trace(const std::filesystem::path& path) {
    return std::make_unique<jsonl_trace>(path);
}

}  // namespace vqsim
