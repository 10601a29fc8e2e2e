// One JSON object per line for every host call, e.g.
//   {"cycle":12,"time_s":0.372,"slot":"read_analog","args":{"port":0,"channel":1},"result":4095}
// The trace is hot (every host call), so nothing is built per call: each slot
// has a ready-made object whose numbers are overwritten in place, and one
// serializer streams it straight into the file's buffer.
#include <array>
#include <memory>
#include <nlohmann/json.hpp>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

using json = nlohmann::ordered_json;
using hostkit::host_slot;

constexpr size_t SLOT_COUNT = static_cast<size_t>(host_slot::unused) + 1;

// What a slot's arguments are called, in call order, and whether it returns a value.
struct slot_shape {
    enum source : uint8_t { port, channel, value };
    struct argument {
        const char* name;
        source from;
    };
    std::array<argument, 3> arguments;
    size_t argument_count;
    bool returns;
};

slot_shape shape_of(host_slot slot) {
    using s = slot_shape;
    switch (slot) {
        case host_slot::write_pin: return {{{{"port", s::port}, {"pin", s::channel}, {"level", s::value}}}, 3, false};
        case host_slot::read_pin: return {{{{"port", s::port}, {"pin", s::channel}}}, 2, true};
        case host_slot::read_analog: return {{{{"port", s::port}, {"channel", s::channel}}}, 2, true};
        case host_slot::write_analog:
            return {{{{"port", s::port}, {"channel", s::channel}, {"value", s::value}}}, 3, false};
        case host_slot::put_byte_a: return {{{{"channel", s::channel}, {"byte", s::value}}}, 2, false};
        case host_slot::get_byte_b: return {{{{"channel", s::channel}}}, 1, true};
        case host_slot::put_byte_b: return {{{{"channel", s::channel}, {"byte", s::value}}}, 2, false};
        case host_slot::now_ms: return {{}, 0, true};
        case host_slot::wait_ms: return {{{{"count", s::value}}}, 1, false};
        case host_slot::wait_short: return {{{{"count", s::value}}}, 1, false};
        case host_slot::unused: break;
    }
    return {{{{"port", s::port}, {"channel", s::channel}, {"value", s::value}}}, 3, true};
}

// Lets the serializer write into the file's buffer without a string in between.
class file_adapter final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    explicit file_adapter(output_file& file) : file_(file) {}
    void write_character(char c) override { file_.put(c); }
    void write_characters(const char* s, std::size_t length) override { file_.append({s, length}); }

private:
    output_file& file_;
};

// One slot's object, with direct references to the numbers that change per call.
struct call_line {
    json object;
    json::number_unsigned_t* cycle = nullptr;
    json::number_float_t* time_s = nullptr;
    std::array<json::number_integer_t*, 3> arguments{};
    std::array<slot_shape::source, 3> sources{};
    size_t argument_count = 0;
    json::number_integer_t* result = nullptr;
};

void make_line(call_line& line, host_slot slot) {
    const slot_shape shape = shape_of(slot);
    line.object = json::object();
    line.object["cycle"] = json::number_unsigned_t{0};
    line.object["time_s"] = 0.0;
    line.object["slot"] = hostkit::slot_name(slot);
    json& args = line.object["args"] = json::object();
    for (size_t i = 0; i < shape.argument_count; ++i) {
        args[shape.arguments[i].name] = json::number_integer_t{0};
    }
    if (shape.returns) {
        line.object["result"] = json::number_integer_t{0};
    }
    // References taken only once the object is complete: adding members moves them.
    line.cycle = &line.object["cycle"].get_ref<json::number_unsigned_t&>();
    line.time_s = &line.object["time_s"].get_ref<json::number_float_t&>();
    json& built_args = line.object["args"];
    for (size_t i = 0; i < shape.argument_count; ++i) {
        line.arguments[i] = &built_args[shape.arguments[i].name].get_ref<json::number_integer_t&>();
        line.sources[i] = shape.arguments[i].from;
    }
    line.argument_count = shape.argument_count;
    if (shape.returns) {
        line.result = &line.object["result"].get_ref<json::number_integer_t&>();
    }
}

class jsonl_trace final : public ride_observer {
public:
    explicit jsonl_trace(const std::filesystem::path& path)
        : file_(path, "JSONL trace"),
          serializer_(std::make_shared<file_adapter>(file_), ' ', nlohmann::detail::error_handler_t::replace) {
        for (size_t slot = 0; slot < SLOT_COUNT; ++slot) {
            make_line(lines_[slot], static_cast<host_slot>(slot));
        }
    }

    [[nodiscard]] bool wants_calls() const override { return true; }

    void on_call(const hostkit::host_call& call, double time_s) override {
        const auto index = static_cast<size_t>(call.slot);
        call_line& line = lines_[index < SLOT_COUNT ? index : SLOT_COUNT - 1];
        *line.cycle = call.cycle;
        *line.time_s = time_s;
        for (size_t i = 0; i < line.argument_count; ++i) {
            switch (line.sources[i]) {
                case slot_shape::port: *line.arguments[i] = call.port; break;
                case slot_shape::channel: *line.arguments[i] = call.channel; break;
                case slot_shape::value: *line.arguments[i] = call.value; break;
            }
        }
        if (line.result != nullptr) {
            *line.result = call.result;
        }
        serializer_.dump(line.object, false, false, 0);
        file_.put('\n');
        file_.wrote();
    }

    void on_finish(const ride_summary& /*summary*/) override { file_.close(); }

private:
    output_file file_;
    nlohmann::detail::serializer<json> serializer_;
    std::array<call_line, SLOT_COUNT> lines_;
};

}  // namespace

std::unique_ptr<ride_observer> make_jsonl_trace(const std::filesystem::path& path) {
    return std::make_unique<jsonl_trace>(path);
}

}  // namespace vqsim
