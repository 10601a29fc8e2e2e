/*
 * Plays the host to a controller and checks its calls against the rules, using separate copies of
 * the zones and the arithmetic. step_ names the call expected next: a slot hands out the scripted
 * input and moves step_ on, or reports a violation. The opening now_ms draws the cycle's input,
 * the locked lamp triggers the checks of press, refusal, speed and display, and the closing wait
 * triggers the check of the alert. The first violation is kept and asks the run to stop; slots
 * called after it check nothing.
 */
#include "hostkit/checking_host.h"

#include <fmt/core.h>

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

// The rules' own figures, from the host's side.
constexpr int64_t PRESS_INTERVAL_MS = 200;
constexpr int64_t REFUSAL_HOLD_MS = 2000;
constexpr double LOCKING_SPEED_BOUND = 1.0;
constexpr double SPEED_STEP = 0.02;
constexpr double THROTTLE_AT_FULL_SCALE = 1.0;
constexpr double REDUCED_SPEED_LIMIT = 4.0;
constexpr double NO_DRIVE_LIMIT = 0.0;
constexpr double ANALOG_FULL_SCALE = 4095.0;

constexpr uint32_t HALF_CLOCK_PERIOD_MS = 0x80000000U;
constexpr int64_t CLOCK_PERIOD_MS = int64_t{1} << 32;
constexpr double BATTERY_ALERT_PCT = 90.0;
constexpr std::string_view ALERT_TEXT = BATTERY_LOW_ALERT;
constexpr size_t MOST_DISPLAY_CHARACTERS = 33;
constexpr std::string_view DASHBOARD_PREFIX = "Speed: ";

// The ride zones as the rules state them, written here apart from every other
// copy so that the check means something: three rectangles, bounds included,
// tested in turn; a coordinate that is not a number lies in none.
zone classify(double latitude, double longitude) {
    // The latitude bands do not overlap (38.886942 is below 38.887693, and 38.892007 below
    // 38.892161), so the order of the tests cannot change the answer.
    if (latitude >= 38.892161 && latitude <= 38.900148 && longitude >= -77.039366 && longitude <= -77.033729) {
        return zone::no_drive;
    }
    if (latitude >= 38.887693 && latitude <= 38.892007 && longitude >= -77.051966 && longitude <= -77.006244) {
        return zone::no_parking;
    }
    if (latitude >= 38.874916 && latitude <= 38.886942 && longitude >= -77.050402 && longitude <= -77.033965) {
        return zone::reduced_speed;
    }
    return zone::none;
}

// The no-parking zone has no speed limit of its own: it restricts locking, not riding.
double limit_in(zone z) {
    if (z == zone::reduced_speed) {
        return REDUCED_SPEED_LIMIT;
    }
    return z == zone::no_drive ? NO_DRIVE_LIMIT : FULL_SPEED;
}

// The speed the governor aims for, in the rules' own order of double
// operations. A count above full scale is full throttle.
double target_speed(uint32_t throttle_count, double limit, bool locked, bool no_drive) {
    // Keep this order of operations. The motor count is later truncated and compared exactly, so a
    // different rounding here could shift it by one.
    double throttle = static_cast<double>(throttle_count) / ANALOG_FULL_SCALE * THROTTLE_AT_FULL_SCALE;
    if (throttle > THROTTLE_AT_FULL_SCALE) {
        throttle = THROTTLE_AT_FULL_SCALE;
    }
    const double target = throttle * limit;
    return locked || no_drive ? 0.0 : target;
}

// One step of 0.02 towards the target, landing on it when within a step.
double ramp(double speed, double target) {
    // A speed of 0.49 with target 0.5 gives 0.5, not 0.51, and 0.01 with target 0 gives 0, so the
    // speed neither overshoots nor turns negative.
    if (speed > target) {
        return speed - SPEED_STEP > target ? speed - SPEED_STEP : target;
    }
    return target > speed + SPEED_STEP ? speed + SPEED_STEP : target;
}

// The cast truncates: half of full speed gives 2047.5 and so a count of 2047.
uint32_t motor_for(double speed) { return static_cast<uint32_t>(speed / FULL_SPEED * ANALOG_FULL_SCALE); }

// A clock step as signed milliseconds: less than half the period is forwards.
int64_t signed_step(uint32_t step) {
    // A step of 30 stays 30 and 0xFFFFFFFE becomes -2. Exactly half the period comes out negative,
    // which post_refusal relies on.
    return step < HALF_CLOCK_PERIOD_MS ? int64_t{step} : int64_t{step} - CLOCK_PERIOD_MS;
}

bool is_refusal(const std::string& text) { return text == NO_PARKING_REFUSAL || text == TOO_FAST_REFUSAL; }

// The calls of start-up: the locked lamp, then the splash.
std::vector<host_call> startup_calls() {
    std::vector<host_call> calls;
    // Start-up is compared call by call, so the wait after each byte is an entry of its own in the
    // list; byte_wait_due_ plays no part until the cycles begin.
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
        // show() clears as well, so the display is cleared twice before each of these texts. Both
        // clears belong to the expected sequence.
        clear();
        show(text);
    }
    pause(1500);
    clear();
    return calls;
}

// Built at the first call and then shared by all checking hosts, which only read it.
const std::vector<host_call>& expected_startup() {
    static const std::vector<host_call> calls = startup_calls();
    return calls;
}

std::string printable(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a byte such as 0xFE would be negative and would print with the
        // wrong hexadecimal digits without this cast.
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

// Fields that a slot does not use must be left at their defaults on both sides, or equal calls
// would compare as different.
bool same_call(const host_call& a, const host_call& b) {
    return a.slot == b.slot && a.port == b.port && a.channel == b.channel && a.value == b.value;
}

}  // namespace

std::string invariant_violation::describe() const {
    // Cycle 0 means start-up, because begin_cycle counts from 1.
    return cycle == 0 ? "start-up: " + reason : fmt::format("cycle {}: {}", cycle, reason);
}

checking_host::checking_host(input_script inputs) : inputs_(std::move(inputs)) {
    // The text is held to 33 characters and clear() keeps the storage, so adding a character never
    // has to allocate during the run.
    now_.display.reserve(2 * MOST_DISPLAY_CHARACTERS);
}

void checking_host::fail(const std::string& reason) {
    // The first violation wins, as later ones may merely follow from it. The stop takes effect at
    // a later host call, so the slots also test violation_ themselves.
    if (!violation_) {
        violation_ = invariant_violation{.cycle = now_.cycle, .reason = reason};
    }
    stop();
}

void checking_host::unexpected(const host_call& call) {
    // Indexed by step, so the entries must stay in the order of that enumeration; the assertion
    // below checks their number, not their order.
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
    // A byte's step has already moved on while its wait is still owed, so the missing wait has to
    // be reported before step_ is consulted.
    if (byte_wait_due_) {
        fail(fmt::format("{} where wait_short(10) must follow a byte sent", describe(call)));
        return;
    }
    fail(fmt::format("{} where the cycle calls {}", describe(call), EXPECTED[static_cast<size_t>(step_)]));
}

// The short wait after a byte to the display or the alert line.
bool checking_host::accept_wait(const host_call& call) {
    // Returns true when the call has been dealt with here, as the wait owed or as a violation, and
    // the slot must then return at once. False leaves the call to the slot's own checks.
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
    // The now_ms after the last start-up call also opens cycle 1. This moves step_ on, and now_ms
    // then goes on to answer it as a clock reading.
    if (startup_index_ == expected.size() && call.slot == host_slot::now_ms) {
        step_ = step::clock;
        return;
    }
    const std::string wanted = startup_index_ < expected.size() ? describe(expected[startup_index_]) : "now_ms()";
    fail(fmt::format("{} where start-up calls {}", describe(call), wanted));
}

void checking_host::time_since::start_at(uint32_t reading) {
    elapsed_ = 0;
    last_ = reading;
    plain_next_ = false;
    known_ = true;
}

void checking_host::time_since::start_from_zero() {
    start_at(0);
    // The next reading then counts whole, as an unsigned distance from 0. A first reading of
    // 0xFFFFFE00 is thus 4,294,966,784 ms, not a step backwards.
    plain_next_ = true;
}

void checking_host::time_since::follow(uint32_t reading) {
    // Modulo 2^32, so a wrap needs no special case: from 0xFFFFFFFE to 28 is a step of 30.
    const uint32_t step = reading - last_;
    const bool backwards = step > HALF_CLOCK_PERIOD_MS;
    if (plain_next_) {
        elapsed_ = reading;
        plain_next_ = false;
    } else if (step < HALF_CLOCK_PERIOD_MS) {
        elapsed_ += step;
    } else if (!backwards || reading > last_ || elapsed_ >= HALF_CLOCK_PERIOD_MS ||
               elapsed_ + signed_step(step) <= -int64_t{HALF_CLOCK_PERIOD_MS}) {
        // Half the period, back through 0, or back where the readings leave
        // half the period around the reference: no plain reading decides it.
        known_ = false;
    } else {
        // The sum can go negative when the clock falls behind the reference: 500 ms elapsed and a
        // step of -1000 leave -500.
        elapsed_ += signed_step(step);
    }
    // Readings are followed even after the time is lost, but only start_at makes it known again.
    last_ = reading;
}

std::optional<int64_t> checking_host::time_since::ms() const {
    return known_ ? std::optional<int64_t>(elapsed_) : std::nullopt;
}

void checking_host::begin_cycle() {
    now_.cycle += 1;
    now_.input = inputs_(now_.cycle);
    const uint32_t previous_opening = opening_clock_;
    // The refusal's later reading gets the same offset, so the distance between the two readings
    // of a cycle stays as scripted.
    const uint32_t opening = now_.input.clock_ms + clock_offset_;
    opening_clock_ = opening;
    now_.motor = 0;
    const geo_point fix = decode_position(now_.input.position);
    now_.zone = classify(fix.latitude, fix.longitude);
    now_.display.clear();
    now_.refusal_posted = false;
    now_.alert_sent = false;
    reply_index_ = 0;
    alert_index_ = 0;
    unlocked_lamp_ = -1;
    // Before any press is accepted, the interval is measured from clock 0.
    if (now_.cycle == 1) {
        since_press_.start_from_zero();
    }
    since_press_.follow(opening);
    // Harmless before the first refusal, since check_refusal does not ask for this time until
    // post_refusal has started it.
    since_refusal_.follow(opening);
    if (refusal_new_) {
        // Measured from the stamp, or from the cycle that took it: where the
        // two disagree, the stamp lies too far from its cycle to say.
        refusal_new_ = false;
        const std::optional<int64_t> since = since_refusal_.ms();
        // Opening 3970, stamp 3973 and next opening 4000 agree: 27 ms since the stamp plus an
        // offset of 3 make the step of 30.
        if (since && *since + refusal_offset_ != signed_step(opening - previous_opening)) {
            since_refusal_.lose();
        }
    }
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
        // The display text has no terminator; the write to the unlocked lamp is what ends it.
        unlocked_lamp_ = level;
        step_ = step::locked_lamp;
    } else if (step_ == step::locked_lamp && lamp_level && pin == LOCKED_LAMP_PIN) {
        if (level == unlocked_lamp_) {
            fail(fmt::format("both lamps written {}; they must be opposite", level));
            return;
        }
        // The lamps are how the host learns whether the controller considers itself locked.
        now_.locked = level == 1;
        step_ = step::alert_or_end;
        // The motor value, any refusal, the text and the lock state are all in by now. The alert
        // may still follow, so it is left to end_cycle.
        check_cycle();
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
    // Bytes are compared as they arrive, which catches a wrong or surplus byte at its offset. A
    // text that stops early shows up in check_alert.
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
    // Moving on after the last byte also keeps the index in range, because a further get_byte_b is
    // then refused before it reads the reply.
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
        // Tested before the append, so 33 characters pass and the 34th is reported.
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
        // The run ends at the opening after the last cycle wanted, so that cycle has been closed
        // and checked in full.
        if (now_.cycle >= stop_after_) {
            stop();
            return 0;
        }
        begin_cycle();
        step_ = step::button;
        return opening_clock_;
    }
    // A second reading is accepted once a cycle, between the position reply and the motor, and is
    // itself the sign that a refusal was posted.
    if (step_ == step::motor && !now_.refusal_posted) {
        now_.refusal_posted = true;
        // Without a scripted later reading, the stamp equals the opening one.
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
    // Waits owed to alert bytes were taken by accept_wait above, so a wait that gets here closes
    // the cycle.
    if (step_ != step::alert_or_end || count != PACING) {
        unexpected(call);
        return;
    }
    end_cycle();
}

void checking_host::end_cycle() {
    // Only the closing wait shows that no further alert byte will come, so both a missing and a
    // shortened alert are judged here.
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

void checking_host::check_cycle() {
    // The order matters. check_press needs the speed from before this cycle's step and settles
    // locked_, check_speed uses that lock state and moves speed_ on, and check_dashboard prints
    // the new speed.
    for (void (checking_host::*check)() : {&checking_host::check_display_shape, &checking_host::check_press,
                                           &checking_host::check_refusal, &checking_host::check_speed,
                                           &checking_host::check_dashboard}) {
        (this->*check)();
        if (violation_) {
            return;
        }
    }
}

void checking_host::check_display_shape() {
    const std::string& text = now_.display;
    // Settling this first lets the later checks treat any text that is not a refusal as the
    // dashboard. Only the prefix is tested here; check_dashboard compares the whole text.
    if (!is_refusal(text) && text.compare(0, DASHBOARD_PREFIX.size(), DASHBOARD_PREFIX) != 0) {
        fail(fmt::format("display shows {}, neither the dashboard nor a refusal", printable(text)));
    }
}

void checking_host::check_press() {
    const bool posted = now_.refusal_posted;
    if (posted && (locked_ || now_.locked)) {
        fail(locked_ ? "a refusal was posted (extra now_ms) while locked, where a press unlocks"
                     : "a refusal was posted (extra now_ms) and the vehicle locked in one press");
        return;
    }
    // An accepted press shows itself in one of two ways: a refusal is posted or the lock state
    // changes.
    accepted_ = posted || now_.locked != locked_;
    if (now_.input.button == 0) {
        if (accepted_) {
            fail(unpressed_change());
        }
        return;
    }
    check_press_interval();
    if (!violation_ && accepted_) {
        check_press_outcome();
    }
    if (!violation_ && accepted_) {
        // The expected state moves on only after the press has passed its checks. A refused press
        // restarts the interval too, from the cycle's opening reading and not from the refusal's
        // stamp.
        locked_ = now_.locked;
        any_press_ = true;
        since_press_.start_at(opening_clock_);
    }
}

const char* checking_host::unpressed_change() const {
    if (now_.refusal_posted) {
        return "a refusal was posted (extra now_ms) without a press";
    }
    return now_.locked ? "locked without a press" : "unlocked without a press";
}

void checking_host::check_press_interval() {
    const std::optional<int64_t> since = since_press_.ms();
    if (!since) {
        return;  // left to the controller
    }
    // Strictly more than 200 ms: with cycles of 30 ms, a press six cycles after the last (180 ms)
    // must be ignored and one seven cycles after (210 ms) accepted. A negative time is not due
    // either.
    const bool due = *since > PRESS_INTERVAL_MS;
    const char* from = any_press_ ? "the last accepted press" : "clock 0, with no press accepted yet";
    if (due && !accepted_) {
        fail(fmt::format("press ignored {} ms after {}; more than {} ms must accept it", *since, from,
                         PRESS_INTERVAL_MS));
    } else if (!due && accepted_) {
        fail(fmt::format("press accepted {} ms after {}; it needs more than {} ms", *since, from,
                         PRESS_INTERVAL_MS));
    }
}

void checking_host::check_press_outcome() {
    // locked_ still holds the state before the press. A refusal while locked has already been
    // reported, so an accepted press here can only have unlocked.
    if (locked_) {
        return;  // unlocked, as it must
    }
    const bool no_parking = now_.zone == zone::no_parking;
    // speed_ is still the speed at the end of the previous cycle, as check_speed has not run yet.
    const bool slow = speed_ < LOCKING_SPEED_BOUND;
    if (now_.locked && no_parking) {
        fail("locked inside the no-parking zone");
    } else if (now_.locked && !slow) {
        fail(fmt::format("locked at speed {:.4f}, not below 1.0", speed_));
    } else if (!now_.locked && !no_parking && slow) {
        fail(fmt::format("locking refused at speed {:.4f}, below 1.0, outside the no-parking zone", speed_));
    }
}

void checking_host::check_refusal() {
    const std::string& text = now_.display;
    if (now_.refusal_posted) {
        post_refusal();
        return;
    }
    if (refusal_ == nullptr) {
        if (is_refusal(text)) {
            fail(fmt::format("display shows refusal {} with none on show", printable(text)));
        }
        return;
    }
    // A refusal on show can be replaced only by posting another, and that case was handled above.
    if (is_refusal(text) && text != refusal_) {
        fail(fmt::format("display shows refusal {}, the one on show is {}", printable(text), printable(refusal_)));
        return;
    }
    const std::optional<int64_t> since = since_refusal_.ms();
    const bool held = since ? *since <= REFUSAL_HOLD_MS : is_refusal(text);  // unknown: as the controller says
    // When the time is unknown, `held` equals what the display shows, so neither failure branch is
    // taken and the empty `since` is never read. At exactly 2000 ms the refusal must still be up.
    if (held && !is_refusal(text)) {
        fail(fmt::format("refusal {} taken down {} ms after its stamp, within its hold of {} ms", printable(refusal_),
                         *since, REFUSAL_HOLD_MS));
    } else if (!held && is_refusal(text)) {
        fail(fmt::format("refusal {} still shown {} ms after its stamp, past its hold of {} ms", printable(refusal_),
                         *since, REFUSAL_HOLD_MS));
    } else if (!held) {
        // From here on a refusal on the display needs a new posting, even if the clock is set back
        // into the old hold.
        refusal_ = nullptr;  // down, and it stays down
    }
}

void checking_host::post_refusal() {
    // The zone takes precedence: a vehicle that is too fast inside the no-parking zone must show
    // the no-parking text.
    const char* posted = now_.zone == zone::no_parking ? NO_PARKING_REFUSAL : TOO_FAST_REFUSAL;
    if (now_.display != posted) {
        fail(fmt::format("refusal {} posted in this cycle, the display shows {}", printable(posted),
                         printable(now_.display)));
        return;
    }
    refusal_ = posted;
    // The hold runs from the stamp, not from the opening reading: a stamp of 3973 keeps the text
    // up to and including 5973.
    since_refusal_.start_at(refusal_clock_);
    refusal_offset_ = signed_step(refusal_clock_ - opening_clock_);
    refusal_new_ = true;
    if (refusal_offset_ < 0) {
        // A stamp half the period or more after the opening reading (or
        // before it, modulo 2^32): the controller may take it as the opening
        // instant, so its hold is left to the controller.
        since_refusal_.lose();
    }
}

void checking_host::check_speed() {
    const bool no_drive = now_.zone == zone::no_drive;
    const double limit = limit_in(now_.zone);
    const double target = target_speed(now_.input.throttle, limit, locked_, no_drive);
    const double speed = ramp(speed_, target);
    const uint32_t motor = motor_for(speed);
    // Compared exactly, with no tolerance, so the ramp here has to follow the rules' order of
    // double operations to the last bit.
    if (now_.motor != motor) {
        fail(fmt::format("speed ramp: motor value {}, the rules give {}: speed {:.4f} steps 0.02 towards target "
                         "{:.4f} (throttle count {}, zone {} limit {:.1f}{}{}) to {:.4f}",
                         now_.motor, motor, speed_, target, now_.input.throttle, zone_name(now_.zone), limit,
                         locked_ ? ", locked: target 0" : "", no_drive ? ", no-drive zone: target 0" : "", speed));
        return;
    }
    // The speed carried on is the one computed here, not one read back from the motor count, so
    // truncation does not build up over the cycles.
    speed_ = speed;
    now_.speed = speed;
}

void checking_host::check_dashboard() {
    const std::string& text = now_.display;
    // A refusal takes the place of the dashboard and was already judged by check_refusal.
    if (is_refusal(text)) {
        return;
    }
    char expected[MOST_DISPLAY_CHARACTERS + 1];
    (void)std::snprintf(expected, sizeof expected, "Speed: %3.1f\r\nBattery: %3.1f%%", speed_,
                        battery_percent(now_.input.battery));
    if (text != expected) {
        fail(fmt::format("dashboard {}, for speed {:.4f} and battery count {} it must read {}", printable(text),
                         speed_, now_.input.battery, printable(expected)));
    }
}

void checking_host::check_alert() {
    const double charge = battery_percent(now_.input.battery);
    if (now_.alert_sent) {
        // The alert is sent at most once in a run, even if the charge recovers above 90 percent
        // and falls again.
        if (alert_sent_before_) {
            fail("\"Battery low\" sent a second time");
        } else if (!(charge < BATTERY_ALERT_PCT)) {
            fail(fmt::format("\"Battery low\" sent at {:.3f} percent, not below 90", charge));
        } else if (alert_index_ != ALERT_TEXT.size()) {
            fail(fmt::format("alert cut short after {} of its {} bytes", alert_index_, ALERT_TEXT.size()));
        }
        alert_sent_before_ = true;
    } else if (charge < BATTERY_ALERT_PCT && !alert_sent_before_) {
        // The alert is due in the very cycle that first reads below 90 percent, for instance at a
        // count of 3685, which is 89.988 percent.
        fail(fmt::format("charge {:.3f} percent is below 90 and \"Battery low\" was not sent", charge));
    }
}

std::optional<std::string> run_checked(checking_host& device, uint64_t cycles, const run_options& options) {
    device.stop_after_cycles(cycles);
    const run_outcome outcome = run_and_wait(device, options);
    // Asked before the outcome, because a violation also stops the run and could otherwise pass
    // for an ordinary end.
    if (device.violation()) {
        return device.violation()->describe();
    }
    if (outcome.end != run_end::stopped) {
        // The cycle under way has not been counted as checked, hence the 1 added.
        return fmt::format("run {} in cycle {}", outcome.describe(), device.cycles_checked() + 1);
    }
    // Catches a run that was stopped before reaching its cycles without breaking a rule.
    if (device.cycles_checked() != cycles) {
        return fmt::format("run stopped after {} of {} cycles", device.cycles_checked(), cycles);
    }
    return std::nullopt;
}

}  // namespace hostkit
