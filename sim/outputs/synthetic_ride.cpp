#include "sim/outputs/synthetic_ride.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/core.h>

#include "hostkit/vehicle_facts.h"
#include "sim/record/ground_distance.h"

namespace vqsim {

namespace {

constexpr double METRES_PER_SECOND_PER_MPH = 0.44704;

// West of the zones, east through the no-parking zone, south through the
// reduced-speed zone, then north into the no-drive zone, where it stalls.
constexpr std::array<std::pair<double, double>, 7> ROUTE = {{
    {38.8895, -77.0560},
    {38.8895, -77.0440},
    {38.8800, -77.0420},
    {38.8740, -77.0360},
    {38.8780, -77.0300},
    {38.8900, -77.0310},
    {38.8960, -77.0360},
}};

class route_walker {
public:
    // Moves `metres` along the route; stays at its end.
    void advance(double metres) {
        while (metres > 0.0 && leg_ + 1 < ROUTE.size()) {
            const double left = leg_length() * (1.0 - along_);
            if (metres < left) {
                along_ += metres / leg_length();
                return;
            }
            metres -= left;
            ++leg_;
            along_ = 0.0;
        }
    }
    [[nodiscard]] double latitude() const { return point().first; }
    [[nodiscard]] double longitude() const { return point().second; }
    [[nodiscard]] bool at_end() const { return leg_ + 1 >= ROUTE.size(); }

private:
    [[nodiscard]] double leg_length() const {
        const auto& [lat0, lon0] = ROUTE[leg_];
        const auto& [lat1, lon1] = ROUTE[leg_ + 1];
        const double dx = (lon1 - lon0) * std::cos(lat0 * std::numbers::pi / 180.0);
        return std::hypot(lat1 - lat0, dx) * METRES_PER_DEGREE;
    }
    [[nodiscard]] std::pair<double, double> point() const {
        if (at_end()) {
            return ROUTE.back();
        }
        const auto& [lat0, lon0] = ROUTE[leg_];
        const auto& [lat1, lon1] = ROUTE[leg_ + 1];
        return {lat0 + (lat1 - lat0) * along_, lon0 + (lon1 - lon0) * along_};
    }
    size_t leg_ = 0;
    double along_ = 0.0;
};

ride_event event_at(event_kind kind, double time_s, uint64_t cycle, std::string text, const cycle_sample& where) {
    ride_event event;
    event.kind = kind;
    event.time_s = time_s;
    event.cycle = cycle;
    event.text = std::move(text);
    event.latitude = where.latitude;
    event.longitude = where.longitude;
    return event;
}

void call(ride_observer& observer, hostkit::host_slot slot, int32_t port, int32_t channel, uint32_t value,
          uint32_t result, uint64_t cycle, double time_s) {
    observer.on_call({slot, port, channel, value, result, cycle}, time_s);
}

}  // namespace

ride_setup synthetic_ride::setup() const {
    ride_setup setup;
    setup.scenario_name = "synthetic ride through the zones";
    setup.speed_unit = "mph";
    setup.end_time_s = duration_s;
    setup.route.assign(ROUTE.begin(), ROUTE.end());
    return setup;
}

void synthetic_ride::play(ride_observer& observer) const {
    using hostkit::host_slot;
    const bool calls = with_calls && observer.wants_calls();
    observer.on_start(setup());
    ride_summary summary;
    summary.scenario_name = setup().scenario_name;
    summary.speed_unit = "mph";

    route_walker walker;
    cycle_sample s;
    s.latitude = walker.latitude();
    s.longitude = walker.longitude();
    bool locked = true;
    double refusal_until_s = -1.0;
    bool alerted = false;
    bool fix_frozen = false;
    std::string last_line1;
    std::string last_line2;
    const auto cycles = static_cast<uint64_t>(duration_s / cycle_s);
    const double unlock_s = std::min(5.0, duration_s * 0.05);
    const double refused_s = duration_s * 0.3;
    for (uint64_t cycle = 1; cycle <= cycles; ++cycle) {
        const double t = static_cast<double>(cycle) * cycle_s;
        s.cycle = cycle;
        s.time_s = t;
        s.clock_ms = static_cast<uint32_t>(1000 + std::llround(t * 1000));
        s.zone = hostkit::zone_at(s.latitude, s.longitude);
        s.speed_limit = speed_limit(s.zone);
        s.button = 0;
        auto event = [&](event_kind kind, std::string text) {
            observer.on_event(event_at(kind, t, cycle, std::move(text), s));
        };
        if (locked && t >= unlock_s && t < unlock_s + cycle_s * 1.5 && !walker.at_end()) {
            s.button = 1;
            event(event_kind::press, "button pressed");
            locked = false;
            event(event_kind::unlock, "unlocked");
            summary.lock_changes += 1;
        }
        if (!locked && std::fabs(t - refused_s) < cycle_s / 2) {
            s.button = 1;
            event(event_kind::press, "button pressed");
            ride_event refusal = event_at(event_kind::refusal, t, cycle, "refused at speed 8.00 outside every zone", s);
            refusal.display_line1 = hostkit::TOO_FAST_REFUSAL;
            observer.on_event(refusal);
            refusal_until_s = t + 2.0;
            summary.refusals += 1;
        }
        if (!locked && walker.at_end() && s.vehicle_speed < 1.0) {
            s.button = 1;
            locked = true;
            event(event_kind::lock, "locked");
            summary.lock_changes += 1;
        }
        // A gentle throttle wave with a short spike, so decimation has peaks to keep.
        const double wave = 0.75 + 0.2 * std::sin(t / 23.0);
        s.throttle = locked ? 0.0 : (std::fabs(t - duration_s * 0.55) < 0.2 ? 1.0 : wave);
        s.throttle_count = static_cast<uint32_t>(std::lround(std::clamp(s.throttle, 0.0, 1.0) * hostkit::FULL_SCALE));
        s.battery_pct = 100.0 - 15.0 * t / duration_s;
        s.battery_count = static_cast<uint32_t>(std::lround(s.battery_pct / 100.0 * hostkit::FULL_SCALE));
        const double target = locked ? 0.0 : s.throttle * s.speed_limit;
        s.commanded_speed += std::clamp(target - s.commanded_speed, -0.02, 0.02);
        s.motor = static_cast<uint32_t>(std::lround(s.commanded_speed / hostkit::FULL_SPEED * hostkit::FULL_SCALE));
        s.vehicle_speed += (s.commanded_speed - s.vehicle_speed) * 0.05;
        const double metres = s.vehicle_speed * METRES_PER_SECOND_PER_MPH * cycle_s;
        walker.advance(metres);
        s.distance_m += metres;
        s.latitude = walker.latitude();
        s.longitude = walker.longitude();
        // The position receiver repeats a frozen fix for a while.
        const bool frozen = t >= duration_s * 0.45 && t < duration_s * 0.5;
        if (frozen != fix_frozen) {
            event(event_kind::fault, frozen ? "position: frozen fix begins" : "position: frozen fix ends");
            fix_frozen = frozen;
        }
        if (!frozen) {
            s.reported_latitude = s.latitude;
            s.reported_longitude = s.longitude;
        }
        const hostkit::zone zone_now = hostkit::zone_at(s.latitude, s.longitude);
        if (zone_now != s.zone) {
            if (s.zone != hostkit::zone::none) {
                event(event_kind::zone_exit, fmt::format("left {}", zone_name(s.zone)));
            }
            if (zone_now != hostkit::zone::none) {
                event(event_kind::zone_entry, fmt::format("entered {} (limit {:g})", zone_name(zone_now),
                                                          speed_limit(zone_now)));
            }
        }
        s.unlocked_lamp = !locked;
        s.locked_lamp = locked;
        s.refusal_shown = t < refusal_until_s;
        if (s.refusal_shown) {
            s.display_line1 = hostkit::TOO_FAST_REFUSAL;
            s.display_line2 = "";
        } else {
            s.display_line1 = fmt::format("Speed: {:.1f}", s.commanded_speed);
            s.display_line2 = fmt::format("Battery: {:.0f}%", s.battery_pct);
        }
        if (s.display_line1 != last_line1 || s.display_line2 != last_line2) {
            ride_event display = event_at(event_kind::display, t, cycle, "", s);
            display.display_line1 = s.display_line1;
            display.display_line2 = s.display_line2;
            observer.on_event(display);
            last_line1 = s.display_line1;
            last_line2 = s.display_line2;
        }
        if (!alerted && s.battery_pct < 90.0) {
            alerted = true;
            summary.alert_time_s = t;
            event(event_kind::alert, hostkit::BATTERY_LOW_ALERT);
        }
        if (calls) {
            call(observer, host_slot::now_ms, -1, -1, 0, s.clock_ms, cycle, t);
            using namespace hostkit;
            call(observer, host_slot::read_pin, PORT, BUTTON_PIN, 0, s.button, cycle, t);
            call(observer, host_slot::read_analog, PORT, THROTTLE_CHANNEL, 0, s.throttle_count, cycle, t);
            call(observer, host_slot::read_analog, PORT, BATTERY_CHANNEL, 0, s.battery_count, cycle, t);
            call(observer, host_slot::put_byte_b, -1, POSITION_CHANNEL, POSITION_REQUEST, 0, cycle, t);
            for (size_t i = 0; i < POSITION_REPLY_SIZE; ++i) {
                call(observer, host_slot::get_byte_b, -1, POSITION_CHANNEL, 0, static_cast<uint32_t>(i * 13 % 256),
                     cycle, t);
            }
            call(observer, host_slot::write_analog, PORT, MOTOR_CHANNEL, s.motor, 0, cycle, t);
            call(observer, host_slot::write_pin, PORT, UNLOCKED_LAMP_PIN, s.unlocked_lamp ? 1 : 0, 0, cycle, t);
            call(observer, host_slot::write_pin, PORT, LOCKED_LAMP_PIN, s.locked_lamp ? 1 : 0, 0, cycle, t);
            call(observer, host_slot::wait_short, -1, -1, 10, 0, cycle, t);
        }
        observer.on_cycle(s);
        zone_totals& totals = summary.per_zone[hostkit::zone_index(zone_now)];
        totals.distance_m += metres;
        totals.time_s += cycle_s;
        totals.top_speed = std::max(totals.top_speed, s.vehicle_speed);
        summary.top_speed = std::max(summary.top_speed, s.vehicle_speed);
    }
    summary.cycles = cycles;
    summary.duration_s = static_cast<double>(cycles) * cycle_s;
    summary.distance_m = s.distance_m;
    summary.expectations = {
        {"the vehicle never moves inside the no-drive zone", true, ""},
        {"between 40 s and 60 s the speed stays at most 4.0", false, "speed 7.41 at 40.0 s"},
        {"the alert goes out once, between 50 s and 100 s", alerted, alerted ? "" : "no alert"},
    };
    for (const expectation_result& result : summary.expectations) {
        observer.on_event(event_at(event_kind::expectation, summary.duration_s, cycles,
                                   fmt::format("{}: {}", result.passed ? "passed" : "failed", result.description), s));
    }
    observer.on_finish(summary);
}

}  // namespace vqsim
