// One JSON object per line for every host call, e.g.
//   {"cycle":12,"time_s":0.372,"slot":"read_analog","args":{"port":0,"channel":1},"result":4095}
// The trace is hot (every host call), so each slot's line is laid out once at
// the start: nlohmann-json writes its fixed text (keys, slot name), and each
// call only fills in the numbers, straight into the file's buffer, with no
// heap allocation.
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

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
        case host_slot::wait_ms: return {{{{"count", value}}}, 1, false};
        case host_slot::wait_short: return {{{{"count", value}}}, 1, false};
        case host_slot::unused: break;
    }
    return {{{{"port", port}, {"channel", channel}, {"value", value}}}, 3, true};
}

// A slot's line as fixed text between the numbers:
//   {"cycle":N,"time_s":T,"slot":"name","args":{"a":N,"b":N},"result":N}
// text[0] leads to the cycle, text[1] to the time, text[2] to the first argument
// (or what follows the arguments), and so on; the last piece ends the line.
struct line_layout {
    std::array<std::string, 7> text;
    std::array<source, 3> sources{};
    size_t argument_count = 0;
    bool returns = false;
};

std::string key(const char* name) { return nlohmann::json(name).dump() + ":"; }

line_layout layout_of(host_slot slot) {
    const slot_shape shape = shape_of(slot);
    line_layout line;
    line.argument_count = shape.argument_count;
    line.returns = shape.returns;
    line.text[0] = "{" + key("cycle");
    line.text[1] = "," + key("time_s");
    std::string next = "," + key("slot") + nlohmann::json(hostkit::slot_name(slot)).dump() + "," + key("args") + "{";
    for (size_t i = 0; i < shape.argument_count; ++i) {
        line.text[2 + i] = next + key(shape.arguments[i].name);
        line.sources[i] = shape.arguments[i].from;
        next = ",";
    }
    next = next == "," ? "}" : next + "}";
    if (shape.returns) {
        line.text[2 + shape.argument_count] = next + "," + key("result");
        next.clear();
    }
    line.text[2 + shape.argument_count + (shape.returns ? 1 : 0)] = next + "}\n";
    return line;
}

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
        file_.append(line.text[0]);
        write_integer(call.cycle);
        file_.append(line.text[1]);
        write_time(time_s);
        size_t piece = 2;
        for (size_t i = 0; i < line.argument_count; ++i) {
            file_.append(line.text[piece++]);
            switch (line.sources[i]) {
                case source::port: write_integer(call.port); break;
                case source::channel: write_integer(call.channel); break;
                case source::value: write_integer(call.value); break;
            }
        }
        if (line.returns) {
            file_.append(line.text[piece++]);
            write_integer(call.result);
        }
        file_.append(line.text[piece]);
        file_.wrote();
    }

    void on_finish(const ride_summary& /*summary*/) override { file_.close(); }

private:
    template <class Integer>
    void write_integer(Integer number) {
        const fmt::format_int text(number);
        file_.append({text.data(), text.size()});
    }

    // Shortest text that reads back to the same double, always with a fraction
    // or exponent so readers see a real number; JSON has no NaN or infinity.
    void write_time(double time_s) {
        if (!std::isfinite(time_s)) {
            file_.append("null");
            return;
        }
        std::array<char, 32> text{};
        const auto written = fmt::format_to_n(text.data(), text.size(), FMT_COMPILE("{}"), time_s);
        const std::string_view number(text.data(), written.size);
        file_.append(number);
        if (number.find_first_of(".e") == std::string_view::npos) {
            file_.append(".0");
        }
    }

    output_file file_;
    std::array<line_layout, SLOT_COUNT> lines_;
};

}  // namespace

std::unique_ptr<ride_observer> make_jsonl_trace(const std::filesystem::path& path) {
    return std::make_unique<jsonl_trace>(path);
}

}  // namespace vqsim
