#include "sim/ride/ride_host.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "hostkit/wire_formats.h"

namespace vqsim {

namespace {
using hostkit::host_slot;

constexpr double FULL_SCALE = 4095.0;
constexpr double FULL_SPEED = 10.0;
constexpr uint64_t NS_PER_MS = 1000000;
constexpr double INTERACTIVE_HOLD_S = 0.15;  // one tap of the button
constexpr std::string_view DASHBOARD_PREFIX = "Speed:";

double zone_limit(int zone) {
    for (const zone_box& box : geofence()) {
        if (box.zone == zone) {
            return box.speed_limit;
        }
    }
    return FULL_SPEED;
}

std::string window_text(const time_window& window) {
    return window.to_s < FOREVER ? fmt::format("from {:g} s to {:g} s", window.from_s, window.to_s)
                                 : fmt::format("from {:g} s on", window.from_s);
}

const char* position_fault_name(position_fault_kind kind) {
    switch (kind) {
        case position_fault_kind::not_a_number: return "reports NaN";
        case position_fault_kind::infinite: return "reports infinite coordinates";
        case position_fault_kind::frozen: return "frozen";
        case position_fault_kind::all_zero: return "replies all zero bytes";
        case position_fault_kind::jump: return "jumps";
        case position_fault_kind::noise: return "noisy";
        case position_fault_kind::shift: return "shifts its bytes";
        case position_fault_kind::repeat: return "repeats a byte";
    }
    return "?";
}
}  // namespace

ride_host::ride_host(const scenario& ride, std::vector<ride_observer*> observers, pacing pace, live_link* live)
    : ride_(ride),
      observers_(std::move(observers)),
      pace_(pace),
      live_(live),
      button_(ride.button),
      throttle_(ride.throttle),
      battery_(ride.battery),
      receiver_(ride.position),
      vehicle_(ride.position, metres_per_second(ride.settings.speed_unit)),
      checker_(ride.expectations),
      end_ns_(static_cast<uint64_t>(std::llround(ride.end_s * 1e9))),
      wait_short_ns_(static_cast<uint64_t>(std::llround(ride.settings.wait_short_us * 1000.0))),
      metres_per_unit_(metres_per_second(ride.settings.speed_unit)) {
    for (ride_observer* observer : observers_) {
        if (observer->wants_calls()) {
            call_observers_.push_back(observer);
        }
    }
    tracing_calls_ = !call_observers_.empty();
    for (const button_fault& fault : ride.button.faults) {
        const char* name = fault.kind == button_fault_kind::bounce          ? "lock button bounces"
                           : fault.kind == button_fault_kind::stuck_pressed ? "lock button stuck pressed"
                                                                            : "lock button stuck released";
        faults_.push_back({name, fault.window});
    }
    for (const throttle_fault& fault : ride.throttle.faults) {
        faults_.push_back({fmt::format("throttle {} (reads {})",
                                       fault.kind == throttle_fault_kind::over_range ? "over range" : "open circuit",
                                       fault.count),
                           fault.window});
    }
    for (const battery_sag& sag : ride.battery.sags) {
        faults_.push_back({fmt::format("battery sags under load ({:g}% at full output)", sag.pct_at_full_load),
                           sag.window});
    }
    for (const position_fault& fault : ride.position.faults) {
        faults_.push_back({fmt::format("position receiver {}", position_fault_name(fault.kind)), fault.window});
    }
    for (fault_watch& watch : faults_) {
        watch.name += fmt::format(", {}", window_text(watch.window));
    }
    summary_.scenario_name = ride.name;
    summary_.speed_unit = ride.settings.speed_unit;
    alert_bytes_.reserve(64);
    event_.text.reserve(256);
    for (std::string* line : {&sample_.display_line1, &sample_.display_line2, &shown_line1_, &shown_line2_}) {
        line->reserve(character_display::COLUMNS * 2);
    }
    sample_.locked_lamp = true;
}

template <class... Args>
void ride_host::emit(event_kind kind, fmt::format_string<Args...> format, Args&&... args) {
    event_.kind = kind;
    event_.time_s = sample_.time_s;
    event_.cycle = sample_.cycle;
    event_.latitude = sample_.latitude;
    event_.longitude = sample_.longitude;
    event_.text.clear();
    fmt::format_to(std::back_inserter(event_.text), format, std::forward<Args>(args)...);
    emit_current();
}

void ride_host::start() {
    real_start_ = std::chrono::steady_clock::now();
    ride_setup setup;
    setup.scenario_name = ride_.name;
    setup.speed_unit = ride_.settings.speed_unit;
    setup.end_time_s = ride_.end_s;
    for (const geo_point& point : ride_.position.route) {
        setup.route.emplace_back(point.latitude, point.longitude);
    }
    for (const timed_fix& fix : ride_.position.fixes) {
        setup.route.emplace_back(fix.point.latitude, fix.point.longitude);
    }
    for (ride_observer* observer : observers_) {
        observer->on_start(setup);
    }
}

void ride_host::request_quit() {
    quit_requested_.store(true, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(quit_mutex_);
    quit_ = true;
    quit_signal_.notify_all();
}

// ---- time ----

void ride_host::advance(uint64_t nanoseconds) {
    time_ns_ += nanoseconds;
    if (pace_.realtime) {
        pace();
    }
}

void ride_host::pace() {
    using namespace std::chrono;
    const auto target = real_start_ + duration_cast<steady_clock::duration>(
                                          duration<double, std::nano>(static_cast<double>(time_ns_) / pace_.speed));
    // Small debts add up until a sleep is worth taking.
    if (target - steady_clock::now() < milliseconds(1)) {
        return;
    }
    std::unique_lock<std::mutex> lock(quit_mutex_);
    if (quit_signal_.wait_until(lock, target, [this] { return quit_; })) {
        stop();
    }
}

uint32_t ride_host::now_ms() {
    const auto clock = static_cast<uint32_t>(ride_.settings.clock_start_ms + time_ns_ / NS_PER_MS);
    if (motor_written_) {
        if (cycle_ > 0) {
            close_cycle();
        }
        if (time_ns_ >= end_ns_ || quit_requested_.load(std::memory_order_relaxed)) {
            stop();
            return clock;
        }
        open_cycle();
        sample_.clock_ms = clock;
    } else {
        // A second reading in a cycle stamps a refusal message.
        refusal_posted_ = true;
    }
    if (tracing_calls_) {
        note_call(host_slot::now_ms, -1, -1, 0, clock);
    }
    return clock;
}

void ride_host::wait_ms(uint32_t count) {
    if (tracing_calls_) {
        note_call(host_slot::wait_ms, -1, -1, count, 0);
    }
    if (cycle_ == 0) {
        report_display_change();  // the start-up splash holds for this wait
    }
    advance(count * NS_PER_MS);
}

void ride_host::wait_short(uint32_t count) {
    if (tracing_calls_) {
        note_call(host_slot::wait_short, -1, -1, count, 0);
    }
    advance(count * wait_short_ns_);
}

// ---- devices ----

uint8_t ride_host::read_pin(int32_t port, int32_t pin) {
    uint8_t level = 0;
    if (port == 0 && pin == 0) {
        level = button_.level(time_s());
        sample_.button = level;
    }
    if (tracing_calls_) {
        note_call(host_slot::read_pin, port, pin, 0, level);
    }
    return level;
}

uint32_t ride_host::read_analog(int32_t port, int32_t channel) {
    uint32_t count = 0;
    if (port == 0 && channel == 0) {
        count = throttle_.count(time_s());
        sample_.throttle_count = count;
    } else if (port == 0 && channel == 1) {
        vehicle_.advance_to(time_s());
        count = battery_.count(time_s(), vehicle_.distance_m(), motor_);
        sample_.battery_count = count;
    }
    if (tracing_calls_) {
        note_call(host_slot::read_analog, port, channel, 0, count);
    }
    return count;
}

void ride_host::write_analog(int32_t port, int32_t channel, uint32_t value) {
    if (port == 0 && channel == 0) {
        motor_ = value;
        speed_ = static_cast<double>(value) / FULL_SCALE * FULL_SPEED;
        vehicle_.set_speed(time_s(), speed_);
        motor_written_ = true;
    }
    if (tracing_calls_) {
        note_call(host_slot::write_analog, port, channel, value, 0);
    }
}

void ride_host::write_pin(int32_t port, int32_t pin, uint8_t level) {
    if (port == 0 && pin == 1) {
        lamp_unlocked_ = level != 0 ? 1 : 0;
    } else if (port == 0 && pin == 2) {
        lamp_locked_ = level != 0 ? 1 : 0;
    }
    if (tracing_calls_) {
        note_call(host_slot::write_pin, port, pin, level, 0);
    }
}

void ride_host::put_byte_a(int32_t channel, uint8_t byte) {
    if (channel == hostkit::ALERT_CHANNEL) {
        alert_bytes_.push_back(static_cast<char>(byte));
    }
    if (tracing_calls_) {
        note_call(host_slot::put_byte_a, -1, channel, byte, 0);
    }
}

void ride_host::put_byte_b(int32_t channel, uint8_t byte) {
    if (channel == hostkit::DISPLAY_CHANNEL) {
        display_.receive(byte);
    } else if (channel == hostkit::POSITION_CHANNEL && byte == hostkit::POSITION_REQUEST) {
        vehicle_.advance_to(time_s());
        request_position_ = vehicle_.position();
        reply_ = &receiver_.answer(time_s(), request_position_);
        reply_index_ = 0;
    }
    if (tracing_calls_) {
        note_call(host_slot::put_byte_b, -1, channel, byte, 0);
    }
}

uint8_t ride_host::get_byte_b(int32_t channel) {
    uint8_t byte = 0;
    if (channel == hostkit::POSITION_CHANNEL && reply_ != nullptr && reply_index_ < hostkit::POSITION_REPLY_SIZE) {
        byte = (*reply_)[reply_index_++];
    }
    if (tracing_calls_) {
        note_call(host_slot::get_byte_b, -1, channel, 0, byte);
    }
    return byte;
}

void ride_host::note_call(host_slot slot, int32_t port, int32_t channel, uint32_t value, uint32_t result) {
    const hostkit::host_call call{.slot = slot, .port = port, .channel = channel, .value = value, .result = result,
                                  .cycle = cycle_};
    const double now_s = time_s();
    for (ride_observer* observer : call_observers_) {
        observer->on_call(call, now_s);
    }
}

// ---- cycles ----

void ride_host::open_cycle() {
    ++cycle_;
    cycle_start_ns_ = time_ns_;
    motor_written_ = false;
    refusal_posted_ = false;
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
        button_.press_now(time_s(), INTERACTIVE_HOLD_S);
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
}

void ride_host::close_cycle() {
    const double now_s = time_s();
    vehicle_.advance_to(now_s);
    cycle_sample& sample = sample_;
    sample.cycle = cycle_;
    sample.time_s = static_cast<double>(cycle_start_ns_) / NS_PER_S;
    sample.throttle = static_cast<double>(sample.throttle_count) / FULL_SCALE;
    sample.battery_pct = static_cast<double>(sample.battery_count) / FULL_SCALE * 100.0;
    sample.motor = motor_;
    sample.commanded_speed = speed_;
    const double cycle_s = now_s - sample.time_s;
    sample.distance_m = vehicle_.distance_m();
    sample.vehicle_speed =
        cycle_s > 0.0 ? (sample.distance_m - cycle_start_distance_m_) / cycle_s / metres_per_unit_ : 0.0;
    sample.latitude = request_position_.latitude;
    sample.longitude = request_position_.longitude;
    sample.zone = zone_at(sample.latitude, sample.longitude);
    sample.speed_limit = zone_limit(sample.zone);
    sample.reported_latitude = receiver_.reported().latitude;
    sample.reported_longitude = receiver_.reported().longitude;
    sample.unlocked_lamp = lamp_unlocked_ != 0;
    sample.locked_lamp = lamp_locked_ != 0;
    sample.display_line1.assign(display_.line(0));
    sample.display_line2.assign(display_.line(1));
    sample.refusal_shown = !sample.display_line1.starts_with(DASHBOARD_PREFIX);
    sample.refusal_posted = refusal_posted_;

    report_events();

    zone_totals& zone = summary_.per_zone[sample.zone];
    zone.time_s += cycle_s;
    zone.distance_m += sample.distance_m - cycle_start_distance_m_;
    zone.top_speed = std::max(zone.top_speed, sample.vehicle_speed);
    summary_.top_speed = std::max(summary_.top_speed, sample.vehicle_speed);
    summary_.duration_s = now_s;
    summary_.cycles = sample.cycle;
    summary_.distance_m = sample.distance_m;

    checker_.on_cycle(sample);
    for (ride_observer* observer : observers_) {
        observer->on_cycle(sample);
    }
    if (live_ != nullptr) {
        publish_view();
    }
    alert_bytes_.clear();
    display_.clear_overflow();
}

void ride_host::report_events() {
    const cycle_sample& sample = sample_;
    if (sample.zone != previous_zone_) {
        if (previous_zone_ > 0) {
            emit(event_kind::zone_exit, "left the {} zone (limit {:.1f})", zone_name(previous_zone_),
                 zone_limit(sample.zone));
        }
        if (sample.zone > 0) {
            emit(event_kind::zone_entry, "entered the {} zone (limit {:.1f})", zone_name(sample.zone),
                 sample.speed_limit);
        }
        previous_zone_ = sample.zone;
    }
    // An accepted press shows in its effect: a lock change, or a refusal
    // stamped with a second clock reading.
    const bool lock_changed = sample.locked_lamp != previous_locked_;
    if (lock_changed) {
        ++summary_.lock_changes;
        emit(event_kind::press, "press accepted: {}", sample.locked_lamp ? "locks" : "unlocks");
        emit(sample.locked_lamp ? event_kind::lock : event_kind::unlock, "{} at speed {:.2f}",
             sample.locked_lamp ? "locked" : "unlocked", sample.commanded_speed);
    }
    if (refusal_posted_) {
        ++summary_.refusals;
        emit(event_kind::press, "press accepted: refused");
        emit(event_kind::refusal, "refused at speed {:.2f} {}{}{}: {}{}{}", sample.commanded_speed,
             sample.zone == 0 ? "outside every zone" : "in the ", sample.zone == 0 ? "" : zone_name(sample.zone),
             sample.zone == 0 ? "" : " zone", sample.display_line1, sample.display_line2.empty() ? "" : " | ",
             sample.display_line2);
    }
    if (lock_changed || sample.unlocked_lamp != previous_unlocked_) {
        emit(event_kind::lamps, "unlocked lamp {}, locked lamp {}", sample.unlocked_lamp ? "on" : "off",
             sample.locked_lamp ? "on" : "off");
        previous_locked_ = sample.locked_lamp;
        previous_unlocked_ = sample.unlocked_lamp;
    }
    report_display_change();
    if (display_.overflowed() && !previous_overflow_) {
        emit(event_kind::display_overflow, "a line ran past column {}: {} | {}", character_display::COLUMNS,
             sample.display_line1, sample.display_line2);
    }
    previous_overflow_ = display_.overflowed();
    if (!alert_bytes_.empty()) {
        if (summary_.alert_time_s < 0.0) {
            summary_.alert_time_s = sample.time_s;
        }
        emit(event_kind::alert, "alert line: \"{}\" at battery {:.1f}%", alert_bytes_, sample.battery_pct);
    }
    for (fault_watch& watch : faults_) {
        const bool active = watch.window.contains(sample.time_s);
        if (active != watch.active) {
            watch.active = active;
            emit(event_kind::fault, "{}: {}", active ? "fault begins" : "fault ends", watch.name);
        }
    }
}

void ride_host::report_display_change() {
    const std::string_view line1 = display_.line(0);
    const std::string_view line2 = display_.line(1);
    if (line1 == shown_line1_ && line2 == shown_line2_) {
        return;
    }
    shown_line1_.assign(line1);
    shown_line2_.assign(line2);
    // The dashboard changes nearly every cycle: the text is joined by hand,
    // since formatting it pulls the formatter's code through the cache each time.
    event_.kind = event_kind::display;
    if (cycle_ == 0) {
        event_.time_s = time_s();
        event_.cycle = 0;
        event_.latitude = vehicle_.position().latitude;
        event_.longitude = vehicle_.position().longitude;
    } else {
        event_.time_s = sample_.time_s;
        event_.cycle = sample_.cycle;
        event_.latitude = sample_.latitude;
        event_.longitude = sample_.longitude;
    }
    event_.text.assign(line1);
    event_.text.append(" | ");
    event_.text.append(line2);
    emit_current();
}

void ride_host::emit_current() {
    checker_.on_event(event_);
    for (ride_observer* observer : observers_) {
        observer->on_event(event_);
    }
}

void ride_host::publish_view() {
    live_->publish([&](rider_view& view) {
        view.time_s = sample_.time_s;
        view.cycle = sample_.cycle;
        view.line1 = sample_.display_line1;
        view.line2 = sample_.display_line2;
        view.unlocked_lamp = sample_.unlocked_lamp;
        view.locked_lamp = sample_.locked_lamp;
        view.commanded_speed = sample_.commanded_speed;
        view.speed_limit = sample_.speed_limit;
        view.throttle = sample_.throttle;
        view.battery_pct = sample_.battery_pct;
        view.zone = sample_.zone;
        view.position = vehicle_.position();
        view.heading_deg = vehicle_.heading_deg();
        view.distance_m = sample_.distance_m;
        view.alert_sent = summary_.alert_time_s >= 0.0;
    });
}

ride_summary ride_host::finish() {
    if (!finished_) {
        finished_ = true;
        summary_.expectations = checker_.finish(summary_.duration_s, quit_requested_.load());
        for (const expectation_result& result : summary_.expectations) {
            event_.kind = event_kind::expectation;
            event_.time_s = summary_.duration_s;
            event_.text = fmt::format("{}: {}{}{}", result.passed ? "passed" : "FAILED", result.description,
                                      result.passed ? "" : ": ", result.detail);
            for (ride_observer* observer : observers_) {
                observer->on_event(event_);
            }
        }
        for (ride_observer* observer : observers_) {
            observer->on_finish(summary_);
        }
    }
    return summary_;
}

}  // namespace vqsim
