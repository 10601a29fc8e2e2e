#include "sim/ride/ride_host.h"

#include <fmt/core.h>

#include <bit>
#include <cmath>

namespace vqsim {

namespace {
constexpr std::string_view DASHBOARD_PREFIX = "Speed:";
constexpr size_t ALERT_BYTES_RESERVED = 64;
}  // namespace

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
        line->reserve(character_display::COLUMNS * 2);
    }
    sample_.locked_lamp = true;
}

// ---- time ----

void ride_host::stalled() const {
    throw ride_stalled(fmt::format("stopped the ride's clock: {} host calls at {:.3f} s without a wait that takes time",
                                   CALLS_WITHOUT_TIME, time_s()));
}

uint32_t ride_host::now_ms() {
    count_calls(1);
    const uint32_t clock = controller_clock_.faulty() ? controller_clock_.reading(clock_.reading_ms(), time_s())
                                                      : clock_.reading_ms();
    if (motor_written_) {
        if (cycle_ > 0) {
            close_cycle();
        }
        if (clock_.now_ns() >= end_ns_ || clock_.quit_requested()) {
            stop();
            return clock;
        }
        open_cycle();
        sample_.clock_ms = clock;
    } else {
        // A second reading in a cycle stamps a refusal message.
        sample_.refusal_posted = true;
    }
    return clock;
}

void ride_host::wait_ms(uint32_t count) {
    count_calls(1);
    if (cycle_ == 0 && update_display()) {
        // The start-up splash holds for this wait.
        listener_.on_startup_display(time_s(), vehicle_.position(), sample_.display_line1, sample_.display_line2);
    }
    clock_.wait_ms(count);
}

// ---- devices ----

uint8_t ride_host::read_pin(int32_t port, int32_t pin) {
    count_calls(1);
    uint8_t level = 0;
    if (port == hostkit::PORT && pin == hostkit::BUTTON_PIN) {
        level = button_.level(time_s());
        sample_.button = level;
    }
    return level;
}

uint32_t ride_host::read_analog(int32_t port, int32_t channel) {
    count_calls(1);
    uint32_t count = 0;
    if (port == hostkit::PORT && channel == hostkit::THROTTLE_CHANNEL) {
        count = throttle_.count(time_s());
        sample_.throttle_count = count;
    } else if (port == hostkit::PORT && channel == hostkit::BATTERY_CHANNEL) {
        vehicle_.advance_to(time_s());
        count = battery_.count(time_s(), vehicle_.distance_m(), sample_.motor);
        sample_.battery_count = count;
    }
    return count;
}

void ride_host::write_analog(int32_t port, int32_t channel, uint32_t value) {
    count_calls(1);
    if (port == hostkit::PORT && channel == hostkit::MOTOR_CHANNEL) {
        sample_.motor = value;
        vehicle_.set_speed(time_s(), hostkit::motor_speed(value));
        motor_written_ = true;
    }
}

void ride_host::write_pin(int32_t port, int32_t pin, uint8_t level) {
    count_calls(1);
    if (port == hostkit::PORT && pin == hostkit::UNLOCKED_LAMP_PIN) {
        sample_.unlocked_lamp = level != 0;
    } else if (port == hostkit::PORT && pin == hostkit::LOCKED_LAMP_PIN) {
        sample_.locked_lamp = level != 0;
    }
}

void ride_host::put_byte_a(int32_t channel, uint8_t byte) {
    count_calls(1);
    if (channel == hostkit::ALERT_CHANNEL) {
        sample_.alert_text.push_back(static_cast<char>(byte));
    }
}

void ride_host::put_byte_b_otherwise(int32_t channel, uint8_t byte) {
    if (channel == hostkit::DISPLAY_CHANNEL) {
        // More than a cycle's refresh: decode what came so far.
        count_calls(display_byte_count_ + 1);
        decode_display_bytes();
        display_bytes_[display_byte_count_++] = byte;
        return;
    }
    // The request and the reply's bytes read after it.
    count_calls(1 + hostkit::POSITION_REPLY_SIZE);
    if (channel == hostkit::POSITION_CHANNEL && byte == hostkit::POSITION_REQUEST) {
        vehicle_.advance_to(time_s());
        request_position_ = vehicle_.position();
        reply_ = receiver_.answer(time_s(), request_position_);
        reply_index_ = 0;
    }
}

uint8_t ride_host::get_byte_b_otherwise() {
    count_calls(1);
    return 0;
}

void ride_host::decode_display_bytes() {
    display_decoded_ =
        display_.receive(std::span<const uint8_t>(display_bytes_.data(), display_byte_count_)) || display_decoded_;
    display_byte_count_ = 0;
}

bool ride_host::update_display() {
    decode_display_bytes();
    if (!display_decoded_) {
        return false;
    }
    display_decoded_ = false;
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
    cycle_start_ns_ = clock_.now_ns();
    motor_written_ = false;
    sample_.refusal_posted = false;
    sample_.alert_text.clear();
    vehicle_.advance_to(time_s());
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
    live_->taken(time_s(), actions);
}

void ride_host::close_cycle() {
    const double now_s = time_s();
    vehicle_.advance_to(now_s);
    cycle_sample& s = sample_;
    s.cycle = cycle_;
    s.time_s = static_cast<double>(cycle_start_ns_) / NS_PER_S;
    s.duration_s = now_s - s.time_s;
    s.throttle = hostkit::scale_fraction(s.throttle_count);
    s.battery_pct = hostkit::battery_percent(s.battery_count);
    s.commanded_speed = hostkit::motor_speed(s.motor);
    s.distance_m = vehicle_.distance_m();
    s.vehicle_speed =
        s.duration_s > 0.0 ? (s.distance_m - cycle_start_distance_m_) / s.duration_s / metres_per_unit_ : 0.0;
    // A vehicle at rest stays in its zone: the lookup is for a new position.
    if (cycle_ == 1 || std::bit_cast<uint64_t>(request_position_.latitude) != std::bit_cast<uint64_t>(s.latitude) ||
        std::bit_cast<uint64_t>(request_position_.longitude) != std::bit_cast<uint64_t>(s.longitude)) {
        s.latitude = request_position_.latitude;
        s.longitude = request_position_.longitude;
        s.zone = hostkit::zone_at(s.latitude, s.longitude);
        s.speed_limit = speed_limit(s.zone);
    }
    s.reported_latitude = receiver_.reported().latitude;
    s.reported_longitude = receiver_.reported().longitude;
    s.display_changed = update_display();
    s.display_overflowed = display_.overflowed();
    display_.clear_overflow();
    if (s.display_changed || cycle_ == 1) {
        s.refusal_shown = !s.display_line1.starts_with(DASHBOARD_PREFIX);
    }
    listener_.on_cycle(s);
}

}  // namespace vqsim
