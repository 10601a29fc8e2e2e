/*
 * Runs a simulated ride from the controller's own calls: there is no ride loop here, just slots
 * that read or move the virtual clock and reach the device models. The slots fill one shared
 * sample and raise changed_ when a reading or output in it differs. A motor write arms the end of
 * the cycle; the next clock reading closes that cycle, hands its sample to the listener, checks
 * for the end of the ride and opens the next cycle.
 */
#include "sim/ride/ride_host.h"

#include <fmt/core.h>

#include <bit>
#include <cmath>

namespace vqsim {

namespace {
// A first line that does not start with this counts as a refusal message in close_cycle.
constexpr std::string_view DASHBOARD_PREFIX = "Speed:";
constexpr size_t ALERT_BYTES_RESERVED = 64;

// The same coordinates to the bit (a NaN fix equals itself).
bool same_bits(const geo_point& a, const geo_point& b) {
    // With == a NaN would differ from itself, so a receiver stuck on NaN would mark each cycle as
    // changed. The price is that 0.0 and -0.0 count as different, which costs one needless update.
    return std::bit_cast<uint64_t>(a.latitude) == std::bit_cast<uint64_t>(b.latitude) &&
           std::bit_cast<uint64_t>(a.longitude) == std::bit_cast<uint64_t>(b.longitude);
}
}  // namespace

// The header declares metres_per_unit_ before vehicle_, and members are built in that order, so
// the vehicle gets a finished value. The end time is rounded, not truncated, so a product just
// under a whole nanosecond does not end up one short.
ride_host::ride_host(const scenario& ride, ride_host_listener& listener, pacing pace, live_link* live)
    : listener_(listener),
      live_(live),
      clock_(ride.settings, pace),
      controller_clock_(ride.clock),
      end_ns_(static_cast<uint64_t>(std::llround(ride.end_s * NS_PER_S))),
      metres_per_unit_(metres_per_second(ride.settings.speed_unit)),
      button_(ride.button),
      throttle_(ride.throttle),
      battery_(ride.battery),
      receiver_(ride.position),
      vehicle_(ride.position, metres_per_unit_) {
    sample_.alert_text.reserve(ALERT_BYTES_RESERVED);
    for (std::string* line : {&sample_.display_line1, &sample_.display_line2}) {
        line->reserve(static_cast<size_t>(character_display::COLUMNS) * 2);
    }
    // The ride begins locked, so a first write that lights this lamp is not a change.
    sample_.locked_lamp = true;
}

// ---- time ----

void ride_host::stalled() const {
    throw ride_stalled(fmt::format("stopped the ride's clock: {} host calls at {:.3f} s without a wait that takes time",
                                   CALLS_WITHOUT_TIME, time_s()));
}

// The host kit's count is compared, since the countdown misses calls such as display bytes. If
// every call counts down, checks fall 4096 calls apart and the 245th without movement, at 1003520
// calls, is the first past the limit of 1000000. The countdown is reset first: left at zero, its
// next decrement would wrap to 2^32 - 1.
void ride_host::check_clock_moves() {
    calls_until_clock_check_ = CALLS_BETWEEN_CLOCK_CHECKS;
    const uint64_t calls = hostkit::slot_binding::this_thread_run.calls;
    if (clock_.now_ns() != time_seen_ns_) {
        time_seen_ns_ = clock_.now_ns();
        calls_at_time_seen_ = calls;
    } else if (calls - calls_at_time_seen_ > CALLS_WITHOUT_TIME) {
        stalled();
    }
}

// The reading is taken before any cycle work, so what closing or opening a cycle does cannot alter
// the value returned.
uint32_t ride_host::now_ms() {
    note_call();
    const uint32_t reading = controller_clock_.faulty() ? controller_clock_.reading(clock_.reading_ms(), time_s())
                                                        : clock_.reading_ms();
    if (motor_written_) {
        // motor_written_ starts out true, so the very first reading opens cycle 1 though no cycle
        // has run that could be closed.
        if (cycle_ > 0) {
            close_cycle();
        }
        // The end is judged by the ride's clock, not by the reading, so a faulty controller clock
        // cannot shift it. The cycle before has been reported by now.
        if (clock_.now_ns() >= end_ns_ || clock_.quit_requested()) {
            stop();
            return reading;
        }
        open_cycle();
        sample_.clock_ms = reading;
    } else {
        // A second reading in a cycle stamps a refusal message.
        sample_.refusal_posted = true;
    }
    return reading;
}

void ride_host::wait_ms(uint32_t count) {
    note_call();
    // Once a cycle is open the decoding is left to close_cycle. The listener is told before the
    // clock moves, so it gets the time at which the wait begins.
    if (cycle_ == 0 && update_display()) {
        // The start-up splash holds for this wait.
        listener_.on_startup_display(time_s(), vehicle_.position(), sample_.display_line1, sample_.display_line2);
    }
    clock_.wait_ms(count);
}

// ---- devices ----

void ride_host::forget_steady_readings() {
    // The inline slots answer from held readings while holds_at agrees, so a changed fault window
    // or a rider's action would go unnoticed until those ran out.
    button_.forget_steady();
    throttle_.forget_steady();
    battery_.forget_steady();
    receiver_.forget_steady();
}

void ride_host::write_pin_in_full(int32_t port, int32_t pin, uint8_t level) {
    check_clock_if_due();
    // An unchanged level can arrive here when a stall check is due, hence the second comparison.
    // Pins without a lamp are ignored.
    if (bool* lamp = lamp_at(port, pin); lamp != nullptr && *lamp != (level != 0)) {
        *lamp = level != 0;
        changed_ = true;
    }
}

uint8_t ride_host::read_pin_in_full(int32_t port, int32_t pin) {
    check_clock_if_due();
    if (port != hostkit::PORT || pin != hostkit::BUTTON_PIN) {
        return 0;
    }
    const uint8_t level = button_.level(time_s());
    if (level != sample_.button) {
        sample_.button = level;
        changed_ = true;
    }
    return level;
}

uint32_t ride_host::read_analog_in_full(int32_t port, int32_t channel) {
    check_clock_if_due();
    if (port == hostkit::PORT && channel == hostkit::THROTTLE_CHANNEL) {
        return read_throttle();
    }
    if (port == hostkit::PORT && channel == hostkit::BATTERY_CHANNEL) {
        return read_battery();
    }
    return 0;
}

// The sample's scaled values are worked out only when the counts change.
uint32_t ride_host::read_throttle() {
    const uint32_t count = throttle_.count(time_s());
    if (count != sample_.throttle_count) {
        changed_ = true;
        sample_.throttle_count = count;
        sample_.throttle = hostkit::scale_fraction(count);
    }
    return count;
}

uint32_t ride_host::read_battery() {
    const double now_s = time_s();
    // The battery's count depends on the distance covered, so the vehicle has to be brought up to
    // now first. The load is the motor value last written, which comes from the previous cycle if
    // the controller reads before it writes.
    vehicle_.advance_to(now_s);
    const uint32_t count = battery_.count(now_s, vehicle_.distance_m(), sample_.motor);
    if (count != sample_.battery_count) {
        changed_ = true;
        sample_.battery_count = count;
        sample_.battery_pct = hostkit::battery_percent(count);
    }
    return count;
}

void ride_host::write_analog_in_full(int32_t port, int32_t channel, uint32_t value) {
    check_clock_if_due();
    if (port != hostkit::PORT || channel != hostkit::MOTOR_CHANNEL) {
        return;
    }
    if (value != sample_.motor) {
        changed_ = true;
        sample_.motor = value;
        sample_.commanded_speed = hostkit::motor_speed(value);
    }
    vehicle_.set_speed(time_s(), sample_.commanded_speed);
    // Set even when the value is unchanged: without it the next clock reading would pass for a
    // refusal's time stamp and the cycle would never close.
    motor_written_ = true;
}

void ride_host::put_byte_a(int32_t channel, uint8_t byte) {
    note_call();
    if (channel == hostkit::ALERT_CHANNEL) {
        sample_.alert_text.push_back(static_cast<char>(byte));
    }
}

void ride_host::put_byte_b_otherwise(int32_t channel, uint8_t byte) {
    note_call();
    if (channel == hostkit::DISPLAY_CHANNEL) {
        // More than a cycle's refresh: decode what came so far.
        display_.take_past_full(byte);
        return;
    }
    if (channel == hostkit::POSITION_CHANNEL && byte == hostkit::POSITION_REQUEST) {
        const double now_s = time_s();
        vehicle_.advance_to(now_s);
        // Kept for close_cycle, which reports this true position and its zone as the cycle's, not
        // the place reached by the cycle's end.
        request_position_ = vehicle_.position();
        // The bytes kept are the last reply's: a repeated one needs no copy.
        if (!receiver_.repeats_at(now_s, request_position_)) {
            reply_ = receiver_.answer(now_s, request_position_);
        }
        // A new request starts again at the first byte, even if the last reply was not read to its
        // end.
        reply_index_ = 0;
    }
}

uint8_t ride_host::get_byte_b_otherwise() {
    note_call();
    return 0;
}

bool ride_host::update_display() { return display_.settle() && take_display_lines(); }

bool ride_host::take_display_lines() {
    const std::string_view line1 = display_.line(0);
    const std::string_view line2 = display_.line(1);
    if (line1 == sample_.display_line1 && line2 == sample_.display_line2) {
        return false;
    }
    sample_.display_line1.assign(line1);
    sample_.display_line2.assign(line2);
    return true;
}

// ---- cycles ----

void ride_host::open_cycle() {
    ++cycle_;
    motor_written_ = false;
    sample_.refusal_posted = false;
    sample_.alert_text.clear();
    const double now_s = time_s();
    // Brings the vehicle up to now before the rider's actions, so steering or placing it does not
    // act on time already past.
    vehicle_.advance_to(now_s);
    cycle_start_s_ = now_s;
    cycle_start_distance_m_ = vehicle_.distance_m();
    if (live_ != nullptr && live_->has_actions()) {
        take_rider_actions();
    }
}

void ride_host::take_rider_actions() {
    const rider_actions actions = live_->take_actions();
    if (actions.throttle) {
        throttle_.hold(*actions.throttle);
    }
    if (actions.press) {
        button_.press_now(time_s(), TAP_HOLD_S);
    }
    if (actions.hold) {
        button_.press_now(time_s(), *actions.hold ? FOREVER : 0.0);
    }
    if (actions.heading_deg) {
        vehicle_.steer(*actions.heading_deg);
    }
    if (actions.battery_change_pct != 0.0) {
        battery_.adjust(actions.battery_change_pct);
    }
    if (actions.place) {
        vehicle_.place(*actions.place);
    }
    // The actions may have changed the devices behind the held readings, so those are dropped
    // before the controller reads again.
    forget_steady_readings();
    live_->taken(time_s(), actions);
}

// Completes the sample in a fixed order, because several steps compare with the last cycle's
// values before overwriting them. For the speed, 0.25 m in 0.05 s is 5 m/s, which reads 10 in a
// unit of 0.5 m/s; a cycle that took no time gets 0 instead of a division by zero.
void ride_host::close_cycle() {
    const double now_s = time_s();
    vehicle_.advance_to(now_s);
    cycle_sample& s = sample_;
    s.cycle = cycle_;
    s.time_s = cycle_start_s_;
    s.duration_s = now_s - s.time_s;
    s.distance_m = vehicle_.distance_m();
    const bool moved = s.distance_m != cycle_start_distance_m_;
    // A vehicle that covered no ground has no speed: no need to divide it out.
    const double speed = s.duration_s > 0.0 && moved
                             ? (s.distance_m - cycle_start_distance_m_) / s.duration_s / metres_per_unit_
                             : 0.0;
    // The speed is compared before it is stored, so the cycle after a vehicle stops still counts
    // as changed though it covers no ground.
    bool changed = changed_ || moved || speed != s.vehicle_speed || !s.alert_text.empty() || s.refusal_posted;
    s.vehicle_speed = speed;
    changed_ = false;
    // A vehicle at rest stays in its zone: the lookup is for a new position.
    if (cycle_ == 1 || !same_bits(request_position_, {s.latitude, s.longitude})) {
        s.latitude = request_position_.latitude;
        s.longitude = request_position_.longitude;
        s.zone = hostkit::zone_at(s.latitude, s.longitude);
        s.speed_limit = speed_limit(s.zone);
        changed = true;
    }
    if (!same_bits(receiver_.reported(), {s.reported_latitude, s.reported_longitude})) {
        s.reported_latitude = receiver_.reported().latitude;
        s.reported_longitude = receiver_.reported().longitude;
        changed = true;
    }
    // Decoding comes before the overflow flag is read, and the flag is cleared after, so an
    // overflow is reported with the cycle whose bytes caused it.
    s.display_changed = update_display();
    s.display_overflowed = display_.overflowed();
    display_.clear_overflow();
    // With the same text the earlier answer stands. Cycle 1 is forced, since wait_ms may already
    // have taken the start-up lines and left nothing changed.
    if (s.display_changed || cycle_ == 1) {
        s.refusal_shown = !s.display_line1.starts_with(DASHBOARD_PREFIX);
    }
    s.quiet = !changed && !s.display_changed && !s.display_overflowed;
    listener_.on_cycle(s);
}

}  // namespace vqsim
