// Value Change Dump (IEEE 1364) of the ride's pins, motor, speeds and zone,
// for a waveform viewer. Time is in microseconds of ride time; a value is
// written only when it differs from the last one written.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {


enum signal : uint8_t {
    button,
    unlocked_lamp,
    locked_lamp,
    refusal_shown,
    alert,
    motor,
    zone,
    throttle,
    commanded_speed,
    vehicle_speed,
    speed_limit,
    battery_pct,
    signal_count,
};

struct signal_definition {
    const char* type;  // "wire" or "real"
    int width;
    const char* name;
    const char* range;  // bit range of a vector, "" otherwise
};

constexpr std::array<signal_definition, signal_count> SIGNALS = {{
    {"wire", 1, "button", ""},
    {"wire", 1, "unlocked_lamp", ""},
    {"wire", 1, "locked_lamp", ""},
    {"wire", 1, "refusal_shown", ""},
    {"wire", 1, "alert", ""},
    {"wire", 12, "motor", " [11:0]"},
    {"wire", 2, "zone", " [1:0]"},
    {"real", 64, "throttle", ""},
    {"real", 64, "commanded_speed", ""},
    {"real", 64, "vehicle_speed", ""},
    {"real", 64, "speed_limit", ""},
    {"real", 64, "battery_pct", ""},
}};

constexpr bool is_real(signal id) { return id >= throttle; }

// Identifier codes are single printable characters from '!'.
constexpr char code_of(signal id) { return static_cast<char>('!' + id); }

class vcd_trace final : public ride_observer {
public:
    explicit vcd_trace(const std::filesystem::path& path) : file_(path, "VCD trace") {}

    void on_start(const ride_setup& setup) override {
        file_.append("$version vq-sim ride trace $end\n");
        fmt::format_to(file_.out(), "$comment scenario: {} (speeds in {}) $end\n", comment_safe(setup.scenario_name),
                       comment_safe(setup.speed_unit));
        file_.append("$timescale 1 us $end\n$scope module ride $end\n");
        for (size_t i = 0; i < signal_count; ++i) {
            const signal_definition& definition = SIGNALS[i];
            fmt::format_to(file_.out(), "$var {} {} {} {}{} $end\n", definition.type, definition.width,
                           code_of(static_cast<signal>(i)), definition.name, definition.range);
        }
        file_.append("$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
        // Before the first cycle ends the pins are unknown; the alert line is quiet.
        for (size_t i = 0; i < signal_count; ++i) {
            const auto id = static_cast<signal>(i);
            if (is_real(id)) {
                write_real(id, 0.0);
            } else if (id == alert) {
                write_bits(id, 0);
            } else {
                write_unknown(id);
            }
        }
        file_.append("$end\n");
        started_ = true;
        file_.wrote();
    }

    void on_cycle(const cycle_sample& s) override {
        at(s.time_s);
        if (alert_high_ && s.cycle > alert_cycle_) {
            change_bits(alert, 0);
            alert_high_ = false;
        }
        change_bits(button, s.button != 0 ? 1 : 0);
        change_bits(unlocked_lamp, s.unlocked_lamp ? 1 : 0);
        change_bits(locked_lamp, s.locked_lamp ? 1 : 0);
        change_bits(refusal_shown, s.refusal_shown ? 1 : 0);
        change_bits(motor, std::min(s.motor, hostkit::FULL_SCALE));
        change_bits(zone, static_cast<uint32_t>(hostkit::zone_index(s.zone)));
        change_real(throttle, s.throttle);
        change_real(commanded_speed, s.commanded_speed);
        change_real(vehicle_speed, s.vehicle_speed);
        change_real(speed_limit, s.speed_limit);
        change_real(battery_pct, s.battery_pct);
        file_.wrote();
    }

    // The alert is a pulse from the moment its text is complete to the end of the next cycle.
    void on_event(const ride_event& event) override {
        if (event.kind != event_kind::alert) {
            return;
        }
        at(event.time_s);
        change_bits(alert, 1);
        alert_high_ = true;
        alert_cycle_ = event.cycle;
        file_.wrote();
    }

    void on_finish(const ride_summary& summary) override {
        at(summary.duration_s);
        stamp();  // so a viewer shows the whole ride
        file_.close();
    }

private:
    // A comment ends at the first "$end", so its text holds no '$' and stays on one line.
    static std::string comment_safe(std::string text) {
        for (char& c : text) {
            c = c == '$' ? '_' : (c == '\n' || c == '\r') ? ' ' : c;
        }
        return text;
    }

    // Moves the dump's clock forward; time never runs backwards in a dump.
    void at(double time_s) {
        const double us = std::round(time_s * 1e6);
        const uint64_t time_us = us > 0.0 ? static_cast<uint64_t>(us) : 0;
        if (time_us > now_us_) {
            now_us_ = time_us;
        }
    }

    void stamp() {
        if (started_ && now_us_ != stamped_us_) {
            fmt::format_to(file_.out(), "#{}\n", now_us_);
            stamped_us_ = now_us_;
        }
    }

    void change_bits(signal id, uint32_t value) {
        if (known_[id] && bits_[id] == value) {
            return;
        }
        stamp();
        write_bits(id, value);
    }

    void change_real(signal id, double value) {
        if (known_[id] && std::bit_cast<uint64_t>(reals_[id]) == std::bit_cast<uint64_t>(value)) {
            return;
        }
        stamp();
        write_real(id, value);
    }

    void write_bits(signal id, uint32_t value) {
        if (SIGNALS[id].width == 1) {
            fmt::format_to(file_.out(), "{}{}\n", value, code_of(id));
        } else {
            fmt::format_to(file_.out(), "b{:b} {}\n", value, code_of(id));
        }
        bits_[id] = value;
        known_[id] = true;
    }

    void write_real(signal id, double value) {
        fmt::format_to(file_.out(), "r{} {}\n", value, code_of(id));
        reals_[id] = value;
        known_[id] = true;
    }

    void write_unknown(signal id) {
        if (SIGNALS[id].width == 1) {
            fmt::format_to(file_.out(), "x{}\n", code_of(id));
        } else {
            fmt::format_to(file_.out(), "bx {}\n", code_of(id));
        }
        known_[id] = false;
    }

    output_file file_;
    bool started_ = false;
    uint64_t now_us_ = 0;
    uint64_t stamped_us_ = 0;
    bool alert_high_ = false;
    uint64_t alert_cycle_ = 0;  // cycle the alert went out in
    std::array<bool, signal_count> known_{};
    std::array<uint32_t, signal_count> bits_{};
    std::array<double, signal_count> reals_{};
};

}  // namespace

std::unique_ptr<ride_observer> make_vcd_trace(const std::filesystem::path& path) {
    return std::make_unique<vcd_trace>(path);
}

}  // namespace vqsim
