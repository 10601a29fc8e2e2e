#include "hostkit/checking_host.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "hostkit/vehicle_facts.h"

namespace hostkit {

namespace {

constexpr uint32_t PACING = 10;

// Motor counts per unit of speed.
constexpr double COUNTS_PER_SPEED = static_cast<double>(FULL_SCALE) / FULL_SPEED;
// The speed step of 0.02 spans 8.19 counts, so 9 counts at most between the
// truncated values of two cycles and 8 at least for a full step down.
constexpr uint32_t MOST_COUNTS_PER_STEP = 9;
constexpr uint32_t LEAST_COUNTS_PER_FULL_STEP = 8;
// Speed 1.0 is 409.5 counts: from 410 on the speed is surely 1.0 or more,
// up to 408 surely below.
constexpr uint32_t COUNTS_SURELY_NOT_BELOW_ONE = 410;
constexpr uint32_t COUNTS_SURELY_BELOW_ONE = 408;
constexpr double DISPLAY_HALF_DIGIT = 0.05;
constexpr double ROUNDING_SLACK = 1e-9;

constexpr uint32_t HALF_CLOCK_PERIOD_MS = 0x80000000U;
constexpr double BATTERY_ALERT_PCT = 90.0;
constexpr std::string_view ALERT_TEXT = "Battery low";
constexpr size_t MOST_DISPLAY_CHARACTERS = 33;
constexpr char NO_PARKING_TEXT[] = "Cannot Lock in a\r\nNo Parking Zone";
constexpr char TOO_FAST_TEXT[] = "Too fast to lock";
constexpr std::string_view DASHBOARD_PREFIX = "Speed: ";

// The calls of start-up: the locked lamp, then the splash.
std::vector<host_call> startup_calls() {
    std::vector<host_call> calls;
    const auto send = [&](uint8_t byte) {
        calls.push_back({.slot = host_slot::put_byte_b, .channel = DISPLAY_CHANNEL, .value = byte});
        calls.push_back({.slot = host_slot::wait_short, .value = PACING});
    };
    const auto clear = [&] {
        send(DISPLAY_COMMAND);
        send(DISPLAY_CLEAR);
    };
    const auto show = [&](std::string_view text) {
        clear();
        for (const char c : text) {
            send(static_cast<uint8_t>(c));
        }
    };
    const auto pause = [&](uint32_t ms) { calls.push_back({.slot = host_slot::wait_ms, .value = ms}); };
    calls.push_back({.slot = host_slot::write_pin, .port = PORT, .channel = LOCKED_LAMP_PIN, .value = 1});
    show("Starting up");
    for (const std::string_view text : {"Starting up.", "Starting up..", "Starting up..."}) {
        pause(500);
        clear();
        show(text);
    }
    pause(1500);
    clear();
    return calls;
}

const std::vector<host_call>& expected_startup() {
    static const std::vector<host_call> calls = startup_calls();
    return calls;
}

std::string printable(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += fmt::format("\\x{:02X}", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool same_call(const host_call& a, const host_call& b) {
    return a.slot == b.slot && a.port == b.port && a.channel == b.channel && a.value == b.value;
}

}  // namespace

std::string invariant_violation::describe() const {
    return cycle == 0 ? "start-up: " + reason : fmt::format("cycle {}: {}", cycle, reason);
}

checking_host::checking_host(input_script inputs) : inputs_(std::move(inputs)) {
    now_.display.reserve(2 * MOST_DISPLAY_CHARACTERS);
}

void checking_host::fail(const std::string& reason) {
    if (!violation_) {
        violation_ = invariant_violation{.cycle = now_.cycle, .reason = reason};
    }
    stop();
}

void checking_host::unexpected(const host_call& call) {
    static constexpr const char* EXPECTED[] = {
        "the start-up sequence",
        "now_ms() opening the cycle",
        "read_pin(0, 0) for the button",
        "read_analog(0, 0) for the throttle",
        "read_analog(0, 1) for the battery",
        "put_byte_b(1, 0xFF) requesting a fix",
        "get_byte_b(1) for the fix",
        "write_analog(0, 0, ...) for the motor, or a refusal's now_ms()",
        "put_byte_b(0, 0xFE) opening the display refresh",
        "put_byte_b(0, 0x01) completing the clear command",
        "a display character or write_pin(0, 1, ...) for the unlocked lamp",
        "write_pin(0, 2, ...) for the locked lamp",
        "an alert byte put_byte_a(0, ...) or wait_short(10) closing the cycle",
    };
    static_assert(std::size(EXPECTED) == static_cast<size_t>(step::alert_or_end) + 1, "one entry per step");
    if (byte_wait_due_) {
        fail(fmt::format("{} where wait_short(10) must follow a byte sent", describe(call)));
        return;
    }
    fail(fmt::format("{} where the cycle calls {}", describe(call), EXPECTED[static_cast<size_t>(step_)]));
}

// The short wait after a byte to the display or the alert line.
bool checking_host::accept_wait(const host_call& call) {
    if (!byte_wait_due_) {
        return false;
    }
    if (call.slot != host_slot::wait_short || call.value != PACING) {
        unexpected(call);
        return true;
    }
    byte_wait_due_ = false;
    return true;
}

void checking_host::check_startup(const host_call& call) {
    const std::vector<host_call>& expected = expected_startup();
    if (startup_index_ < expected.size() && same_call(call, expected[startup_index_])) {
        ++startup_index_;
        return;
    }
    if (startup_index_ == expected.size() && call.slot == host_slot::now_ms) {
        step_ = step::clock;
        return;
    }
    const std::string wanted = startup_index_ < expected.size() ? describe(expected[startup_index_]) : "now_ms()";
    fail(fmt::format("{} where start-up calls {}", describe(call), wanted));
}

void checking_host::begin_cycle() {
    previous_motor_ = now_.cycle == 0 ? 0 : now_.motor;
    previously_locked_ = now_.cycle == 0 ? true : now_.locked;
    now_.cycle += 1;
    now_.input = inputs_(now_.cycle);
    now_.motor = 0;
    const geo_point fix = decode_position(now_.input.position);
    now_.zone = zone_at(fix.latitude, fix.longitude);
    now_.display.clear();
    now_.refusal_posted = false;
    now_.alert_sent = false;
    reply_index_ = 0;
    alert_index_ = 0;
    unlocked_lamp_ = -1;
}

void checking_host::write_pin(int32_t port, int32_t pin, uint8_t level) {
    const host_call call{.slot = host_slot::write_pin, .port = port, .channel = pin, .value = level};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ == step::startup) {
        check_startup(call);
        return;
    }
    const bool lamp_level = port == PORT && level <= 1;
    if (step_ == step::display_text && lamp_level && pin == UNLOCKED_LAMP_PIN) {
        unlocked_lamp_ = level;
        step_ = step::locked_lamp;
        check_display();
    } else if (step_ == step::locked_lamp && lamp_level && pin == LOCKED_LAMP_PIN) {
        if (level == unlocked_lamp_) {
            fail(fmt::format("both lamps written {}; they must be opposite", level));
            return;
        }
        now_.locked = level == 1;
        step_ = step::alert_or_end;
        check_lock_and_refusal();
        check_speed();
    } else {
        unexpected(call);
    }
}

uint8_t checking_host::read_pin(int32_t port, int32_t pin) {
    const host_call call{.slot = host_slot::read_pin, .port = port, .channel = pin};
    if (violation_ || accept_wait(call)) {
        return 0;
    }
    if (step_ != step::button || port != PORT || pin != BUTTON_PIN) {
        unexpected(call);
        return 0;
    }
    step_ = step::throttle;
    return now_.input.button;
}

uint32_t checking_host::read_analog(int32_t port, int32_t channel) {
    const host_call call{.slot = host_slot::read_analog, .port = port, .channel = channel};
    if (violation_ || accept_wait(call)) {
        return 0;
    }
    if (port == PORT && step_ == step::throttle && channel == THROTTLE_CHANNEL) {
        step_ = step::battery;
        return now_.input.throttle;
    }
    if (port == PORT && step_ == step::battery && channel == BATTERY_CHANNEL) {
        step_ = step::fix_request;
        return now_.input.battery;
    }
    unexpected(call);
    return 0;
}

void checking_host::write_analog(int32_t port, int32_t channel, uint32_t value) {
    const host_call call{.slot = host_slot::write_analog, .port = port, .channel = channel, .value = value};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ != step::motor || port != PORT || channel != MOTOR_CHANNEL) {
        unexpected(call);
        return;
    }
    if (value > FULL_SCALE) {
        fail(fmt::format("motor value {} above full scale {}", value, FULL_SCALE));
        return;
    }
    now_.motor = value;
    step_ = step::display_command;
}

void checking_host::put_byte_a(int32_t channel, uint8_t byte) {
    const host_call call{.slot = host_slot::put_byte_a, .channel = channel, .value = byte};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ != step::alert_or_end || channel != ALERT_CHANNEL) {
        unexpected(call);
        return;
    }
    if (alert_index_ >= ALERT_TEXT.size() || byte != static_cast<uint8_t>(ALERT_TEXT[alert_index_])) {
        fail(fmt::format("alert byte 0x{:02X} at offset {}, the alert text is {}", byte, alert_index_,
                         printable(ALERT_TEXT)));
        return;
    }
    ++alert_index_;
    now_.alert_sent = true;
    byte_wait_due_ = true;
}

uint8_t checking_host::get_byte_b(int32_t channel) {
    const host_call call{.slot = host_slot::get_byte_b, .channel = channel};
    if (violation_ || accept_wait(call)) {
        return 0;
    }
    if (step_ != step::fix_reply || channel != POSITION_CHANNEL) {
        unexpected(call);
        return 0;
    }
    const uint8_t byte = now_.input.position[reply_index_];
    if (++reply_index_ == POSITION_REPLY_SIZE) {
        step_ = step::motor;
    }
    return byte;
}

void checking_host::put_byte_b(int32_t channel, uint8_t byte) {
    const host_call call{.slot = host_slot::put_byte_b, .channel = channel, .value = byte};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ == step::startup) {
        check_startup(call);
        return;
    }
    if (step_ == step::fix_request && channel == POSITION_CHANNEL && byte == POSITION_REQUEST) {
        step_ = step::fix_reply;
        return;  // the request goes without a wait
    }
    if (channel != DISPLAY_CHANNEL) {
        unexpected(call);
        return;
    }
    if (step_ == step::display_command && byte == DISPLAY_COMMAND) {
        step_ = step::display_clear;
    } else if (step_ == step::display_clear && byte == DISPLAY_CLEAR) {
        step_ = step::display_text;
    } else if (step_ == step::display_text) {
        if (now_.display.size() == MOST_DISPLAY_CHARACTERS) {
            fail(fmt::format("display text {} goes on past {} characters", printable(now_.display),
                             MOST_DISPLAY_CHARACTERS));
            return;
        }
        now_.display.push_back(static_cast<char>(byte));
    } else {
        unexpected(call);
        return;
    }
    byte_wait_due_ = true;
}

uint32_t checking_host::now_ms() {
    const host_call call{.slot = host_slot::now_ms};
    if (violation_ || accept_wait(call)) {
        return 0;
    }
    if (step_ == step::startup) {
        check_startup(call);
    }
    if (step_ == step::clock) {
        if (now_.cycle >= stop_after_) {
            stop();
            return 0;
        }
        begin_cycle();
        step_ = step::button;
        opening_clock_ = now_.input.clock_ms + clock_offset_;
        return opening_clock_;
    }
    if (step_ == step::motor && !now_.refusal_posted) {
        now_.refusal_posted = true;
        refusal_clock_ = now_.input.later_clock_ms.value_or(now_.input.clock_ms) + clock_offset_;
        return refusal_clock_;
    }
    unexpected(call);
    return 0;
}

void checking_host::wait_ms(uint32_t count) {
    const host_call call{.slot = host_slot::wait_ms, .value = count};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ == step::startup) {
        check_startup(call);
        return;
    }
    unexpected(call);
}

void checking_host::wait_short(uint32_t count) {
    const host_call call{.slot = host_slot::wait_short, .value = count};
    if (violation_ || accept_wait(call)) {
        return;
    }
    if (step_ == step::startup) {
        check_startup(call);
        return;
    }
    if (step_ != step::alert_or_end || count != PACING) {
        unexpected(call);
        return;
    }
    end_cycle();
}

void checking_host::end_cycle() {
    check_alert();
    if (violation_) {
        return;
    }
    ++cycles_checked_;
    step_ = step::clock;
    if (observer_) {
        observer_(now_);
    }
}

void checking_host::check_display() {
    const std::string& text = now_.display;
    if (text == NO_PARKING_TEXT || text == TOO_FAST_TEXT) {
        return;  // which refusal, and whether one may show, is checked with the lock
    }
    if (text.compare(0, DASHBOARD_PREFIX.size(), DASHBOARD_PREFIX) != 0) {
        fail(fmt::format("display shows {}, neither the dashboard nor a refusal", printable(text)));
        return;
    }
    const size_t end_of_speed = text.find('\r');
    const std::string speed_text = text.substr(DASHBOARD_PREFIX.size(), end_of_speed - DASHBOARD_PREFIX.size());
    char* parsed_end = nullptr;
    const double shown = std::strtod(speed_text.c_str(), &parsed_end);
    if (speed_text.empty() || parsed_end != speed_text.c_str() + speed_text.size() || !std::isfinite(shown)) {
        fail(fmt::format("dashboard {} shows no speed", printable(text)));
        return;
    }
    char expected[MOST_DISPLAY_CHARACTERS + 1];
    (void)std::snprintf(expected, sizeof expected, "Speed: %3.1f\r\nBattery: %3.1f%%", shown,
                        battery_percent(now_.input.battery));
    if (text != expected) {
        fail(fmt::format("dashboard {}, for battery count {} it must read {}", printable(text), now_.input.battery,
                         printable(expected)));
        return;
    }
    if (speed_text[0] == '-') {
        fail(fmt::format("dashboard shows speed {}, below 0", speed_text));
        return;
    }
    // The motor value pins the speed to [motor, motor + 1) / 409.5; the
    // display rounds it to the nearest tenth.
    const double lowest = now_.motor / COUNTS_PER_SPEED;
    const double highest = (now_.motor + 1) / COUNTS_PER_SPEED;
    if (lowest > shown + DISPLAY_HALF_DIGIT + ROUNDING_SLACK || highest < shown - DISPLAY_HALF_DIGIT - ROUNDING_SLACK) {
        fail(fmt::format("motor value {} is speed {:.4f} to {:.4f}, the display shows {}", now_.motor, lowest,
                         highest, speed_text));
    }
}

void checking_host::check_speed() {
    if (violation_) {
        return;
    }
    const uint32_t motor = now_.motor;
    const uint32_t before = previous_motor_;
    const uint32_t change = motor > before ? motor - before : before - motor;
    if (change > MOST_COUNTS_PER_STEP) {
        fail(fmt::format("motor value moved from {} to {}, more than a speed step of 0.02", before, motor));
        return;
    }
    const double limit = speed_limit(now_.zone);
    if (motor / COUNTS_PER_SPEED > limit + ROUNDING_SLACK && motor + LEAST_COUNTS_PER_FULL_STEP > before) {
        fail(fmt::format("motor value {} (speed {:.3f}) above the limit {:.1f} of zone {} and not coming down "
                         "a full step from {}",
                         motor, motor / COUNTS_PER_SPEED, limit, zone_name(now_.zone), before));
        return;
    }
    if (motor > before && (now_.locked || now_.zone == zone::no_drive)) {
        fail(fmt::format("motor value rose from {} to {} while {}", before, motor,
                         now_.locked ? "locked" : "in the no-drive zone"));
    }
}

void checking_host::check_lock_and_refusal() {
    if (violation_) {
        return;
    }
    check_lock();
    if (violation_) {
        return;
    }
    const std::string& text = now_.display;
    const bool shows_refusal = text == NO_PARKING_TEXT || text == TOO_FAST_TEXT;
    if (now_.refusal_posted) {
        check_posted_refusal();
    } else if (shows_refusal && (last_refusal_ == nullptr || text != last_refusal_)) {
        fail(fmt::format("display shows refusal {}, which was not the one posted last", printable(text)));
    }
}

void checking_host::check_lock() {
    const bool pressed = now_.input.button != 0;
    if (now_.locked != previously_locked_ && !pressed) {
        fail(now_.locked ? "locked without a press" : "unlocked without a press");
        return;
    }
    if (now_.locked && !previously_locked_) {
        if (now_.zone == zone::no_parking) {
            fail("locked inside the no-parking zone");
        } else if (previous_motor_ >= COUNTS_SURELY_NOT_BELOW_ONE) {
            fail(fmt::format("locked at speed {:.3f} or more, not below 1.0", previous_motor_ / COUNTS_PER_SPEED));
        }
    }
}

void checking_host::check_posted_refusal() {
    const bool pressed = now_.input.button != 0;
    const std::string& text = now_.display;
    if (!pressed || previously_locked_ || now_.locked) {
        fail(pressed ? "a refusal was posted (extra now_ms) while the vehicle was or became locked"
                     : "a refusal was posted (extra now_ms) without a press");
        return;
    }
    const bool no_parking = now_.zone == zone::no_parking;
    if (!no_parking && previous_motor_ <= COUNTS_SURELY_BELOW_ONE) {
        fail(fmt::format("locking refused at speed {:.3f}, below 1.0, outside the no-parking zone",
                         (previous_motor_ + 1) / COUNTS_PER_SPEED));
        return;
    }
    const char* posted = no_parking ? NO_PARKING_TEXT : TOO_FAST_TEXT;
    last_refusal_ = posted;
    // Stamped after the cycle's opening reading, the refusal shows in this
    // very cycle. A host whose second reading lies before the first (more
    // than half the clock's period ahead is before, modulo 2^32) may see
    // it expire at once.
    if (refusal_clock_ - opening_clock_ >= HALF_CLOCK_PERIOD_MS && text != posted) {
        return;
    }
    if (text != posted) {
        fail(fmt::format("refusal {} posted, the display shows {}", printable(posted), printable(text)));
    }
}

void checking_host::check_alert() {
    const double charge = battery_percent(now_.input.battery);
    if (now_.alert_sent) {
        if (alert_sent_before_) {
            fail("\"Battery low\" sent a second time");
        } else if (!(charge < BATTERY_ALERT_PCT)) {
            fail(fmt::format("\"Battery low\" sent at {:.3f} percent, not below 90", charge));
        } else if (alert_index_ != ALERT_TEXT.size()) {
            fail(fmt::format("alert cut short after {} of its {} bytes", alert_index_, ALERT_TEXT.size()));
        }
        alert_sent_before_ = true;
    } else if (charge < BATTERY_ALERT_PCT && !alert_sent_before_) {
        fail(fmt::format("charge {:.3f} percent is below 90 and \"Battery low\" was not sent", charge));
    }
}

std::optional<std::string> run_checked(checking_host& device, uint64_t cycles, const run_options& options) {
    device.stop_after_cycles(cycles);
    const run_outcome outcome = run_controller(device, options);
    if (device.violation()) {
        return device.violation()->describe();
    }
    if (outcome.end != run_end::stopped) {
        return fmt::format("run {} in cycle {}", outcome.describe(), device.cycles_checked() + 1);
    }
    if (device.cycles_checked() != cycles) {
        return fmt::format("run stopped after {} of {} cycles", device.cycles_checked(), cycles);
    }
    return std::nullopt;
}

}  // namespace hostkit
