/*
 * Turns the controller's port, pin and channel calls into reads and writes of the board's devices,
 * and keeps throttle and motor at 0 while the vehicle is held. Throttle reads and motor writes
 * both refresh the hold, but only a motor write can end it. A position request marks the cycle: it
 * records the period, sets the fix status and encodes the reply that get_byte_b then hands out
 * byte by byte. Reads of a port, pin or channel not handled here give 0, and such writes are
 * dropped.
 */
#include "board/host/board_host.h"

#include <fmt/core.h>

namespace vqboard {

using hostkit::BATTERY_CHANNEL;
using hostkit::BUTTON_PIN;
using hostkit::LOCKED_LAMP_PIN;
using hostkit::MOTOR_CHANNEL;
using hostkit::PORT;
using hostkit::THROTTLE_CHANNEL;
using hostkit::UNLOCKED_LAMP_PIN;

board_host::board_host(const board_config& board, board_devices& devices, cycle_statistics& statistics,
                       std::function<void()> on_cycle)
    : devices_(devices),
      statistics_(statistics),
      on_cycle_(std::move(on_cycle)),
      clock_(board.timing.clock_start_ms, board.timing.wait_short_us) {
    // Seeds the fallback, so that a sensor failing at the controller's first read still gives a
    // real charge. It is 0 only if this read fails too.
    last_battery_count_ = devices_.battery->read_count().value_or(0);
}

bool board_host::any_fault() const {
    for (const device_status* status : devices_.statuses()) {
        if (status->holds_vehicle() && !status->healthy()) {
            return true;
        }
    }
    return false;
}

bool board_host::held_safe() {
    // The hold is sticky: once set, it stays set after the fault clears, and only write_analog
    // takes it back.
    held_ = held_ || any_fault();
    return held_;
}

void board_host::write_pin(int32_t port, int32_t pin, uint8_t level) {
    if (port != PORT) {
        return;
    }
    if (pin == UNLOCKED_LAMP_PIN) {
        (void)devices_.unlocked_lamp->write(level != 0);
    } else if (pin == LOCKED_LAMP_PIN) {
        (void)devices_.locked_lamp->write(level != 0);
    }
}

uint8_t board_host::read_pin(int32_t port, int32_t pin) {
    if (port != PORT || pin != BUTTON_PIN) {
        return 0;
    }
    // A failed read gives 0, the same as an inactive button.
    return devices_.button->read().value_or(false) ? 1 : 0;
}

uint32_t board_host::read_analog(int32_t port, int32_t channel) {
    if (port != PORT) {
        return 0;
    }
    if (channel == THROTTLE_CHANNEL) {
        // The device is read before held_safe() looks at the statuses, so a fault this very read
        // puts into throttle_status already holds the vehicle.
        const std::optional<uint32_t> count = devices_.throttle->read_count();
        return held_safe() ? 0 : count.value_or(0);
    }
    if (channel == BATTERY_CHANNEL) {
        // The last good charge, not 0: a sensor fault must not send a false alert.
        last_battery_count_ = devices_.battery->read_count().value_or(last_battery_count_);
        return last_battery_count_;
    }
    return 0;
}

void board_host::write_analog(int32_t port, int32_t channel, uint32_t value) {
    if (port != PORT || channel != MOTOR_CHANNEL) {
        return;
    }
    // held_safe() comes first because it takes in new faults. It also returns true for a fault
    // that is over, so any_fault() is asked again. Example: a fault at command 1800 writes 0; the
    // device recovers while the controller commands 900, and 0 is still written; at command 0 the
    // hold ends, and the next command passes through.
    if (held_safe() && value == 0 && !any_fault()) {
        held_ = false;  // at rest again with every device working: the rider may ride on
    }
    (void)devices_.motor->write(held_ ? 0 : value);
}

void board_host::put_byte_a(int32_t channel, uint8_t byte) {
    if (channel == hostkit::ALERT_CHANNEL) {
        (void)devices_.alert->put(byte);
    }
}

uint8_t board_host::get_byte_b(int32_t channel) {
    // Each byte of a reply is given once; past its end the reads give 0 until the next request
    // fills it again.
    if (channel != hostkit::POSITION_CHANNEL || reply_next_ >= reply_.size()) {
        return 0;
    }
    return reply_[reply_next_++];
}

void board_host::put_byte_b(int32_t channel, uint8_t byte) {
    if (channel == hostkit::DISPLAY_CHANNEL) {
        (void)devices_.display->put(byte);
    } else if (channel == hostkit::POSITION_CHANNEL && byte == hostkit::POSITION_REQUEST) {
        answer_position_request();
    }
}

// The controller asks once a cycle, so this is where a cycle is timed and
// the watchdogs are fed.
void board_host::answer_position_request() {
    const int64_t now_ns = monotonic_ns();
    // The first request has no earlier one to measure from, so 100 requests give 99 periods.
    if (last_request_ns_ != 0) {
        statistics_.record(now_ns - last_request_ns_);
    }
    last_request_ns_ = now_ns;
    const fix_answer fix = devices_.position->answer(now_ns / 1'000'000);
    if (fix.kind == fix_kind::none) {
        // Where stop_without_fix is set, this holds the vehicle from the next throttle read or
        // motor write on.
        devices_.fix_status.fail("no fix to give: the controller gets NaN (no zone)");
    } else {
        devices_.fix_status.working();
    }
    // The reply is replaced whole and read from its start, so bytes left unread from the last
    // cycle cannot mix with this one.
    reply_ = hostkit::encode_position(fix.latitude, fix.longitude);
    reply_next_ = 0;
    // Calling an empty std::function throws, so a host without a callback skips it.
    if (on_cycle_) {
        on_cycle_();
    }
}

uint32_t board_host::now_ms() { return clock_.now_ms(); }

// The flag goes down by reference, so begin_stopping() on another thread also ends a wait already
// under way.
void board_host::wait_ms(uint32_t count) { clock_.wait_ms(count, stopping_); }

void board_host::wait_short(uint32_t count) { clock_.wait_short(count, stopping_); }

// Writes to the motor directly, past the hold, and leaves held_ as it is.
void board_host::apply_safe_outputs() {
    (void)devices_.motor->write(0);
    (void)devices_.unlocked_lamp->write(false);
    (void)devices_.locked_lamp->write(true);
}

}  // namespace vqboard
