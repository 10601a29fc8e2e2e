/*
 * Plays a made-up ride into an observer, computed from fixed formulas and a fixed route. Each
 * cycle takes the zone at the current position, handles the button, moves the vehicle, reports
 * crossings and display changes as events, and then hands over the finished sample. The steps
 * share one sample that is carried from cycle to cycle, so their order decides which position and
 * speed each event carries. Expectation results and the summary follow the last cycle.
 */
#include "sim/outputs/synthetic_ride.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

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

// Holds a position on the route as a leg number and the fraction of that leg already covered. At
// the end the leg number is that of the last point, which has no leg after it.
class route_walker {
public:
    // Moves `metres` along the route; stays at its end.
    void advance(double metres) {
        // One move may cross several legs: 50 m from 0.8 of a 100 m leg uses up the 20 m left and
        // carries 30 m into the next. Metres beyond the route's end are dropped.
        while (metres > 0.0 && leg_ + 1 < ROUTE.size()) {
            const double left = leg_length() * (1.0 - along_);
            // A move that exactly finishes a leg goes on to the next, so the fraction stays below
            // 1; a leg of zero length is also skipped here, before the division.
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
    // Treats the leg as flat, which suits short distances. A degree of longitude shrinks with the
    // cosine of the latitude, about 0.78 here, so the first leg's 0.0120 degrees count as about
    // 0.0093. Must not be called at the end, where there is no next point.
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

// Copies the position out of the sample as it stands at the call, so an event raised before the
// move carries the old position. The display lines stay empty for the caller to fill.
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

// One play of the ride: the vehicle's state from cycle to cycle, and what the observer is told.
class synthetic_player {
public:
    // The cycle count is cut to a whole number: 10 s in cycles of 0.3 s gives 33. The unlock comes
    // at 5 s, or at 5% of a ride shorter than 100 s, such as 3 s into 60 s.
    synthetic_player(const synthetic_ride& ride, ride_observer& observer)
        : ride_(ride), observer_(observer), calls_(ride.with_calls && observer.wants_calls()),
          cycles_(static_cast<uint64_t>(ride.duration_s / ride.cycle_s)), unlock_s_(std::min(5.0, ride.duration_s * 0.05)),
          refused_s_(ride.duration_s * 0.3) {
        // The first cycle looks up its zone before anything has moved, so the sample needs the
        // route's start already.
        s_.latitude = walker_.latitude();
        s_.longitude = walker_.longitude();
    }

    void play() {
        observer_.on_start(ride_.setup());
        summary_.scenario_name = ride_.setup().scenario_name;
        summary_.speed_unit = "mph";
        // Counting from 1 puts the first sample one cycle after time 0 and the last at the end of
        // the counted cycles.
        for (uint64_t cycle = 1; cycle <= cycles_; ++cycle) {
            start_cycle(cycle);
            press_button();
            const double metres = drive();
            const hostkit::zone zone_now = watch_position();
            show();
            raise_alert();
            // The calls repeat the inputs, motor count and lamps of this cycle, so they can be
            // sent only once those are settled.
            if (calls_) {
                feed_calls();
            }
            // The sample still holds the zone and limit from before the move, while the totals
            // below go by the zone after it.
            observer_.on_cycle(s_);
            count(zone_now, metres);
        }
        finish();
    }

private:
    void start_cycle(uint64_t cycle) {
        // Computed from the cycle number, since adding up cycle lengths would drift over a long
        // ride.
        t_ = static_cast<double>(cycle) * ride_.cycle_s;
        s_.cycle = cycle;
        s_.time_s = t_;
        // The clock starts at 1000 ms rather than 0, so ride time 2.5 s reads 3500.
        s_.clock_ms = static_cast<uint32_t>(1000 + std::llround(t_ * 1000));
        s_.zone = hostkit::zone_at(s_.latitude, s_.longitude);
        s_.speed_limit = speed_limit(s_.zone);
        // Cleared each cycle, so a press lasts for a single sample.
        s_.button = 0;
    }

    // Unlocks near the start, is refused a lock while moving, locks at the route's end.
    void press_button() {
        const double cycle_s = ride_.cycle_s;
        // The window is one and a half cycles wide so that rounding of the time cannot step over
        // it. It may hold two cycles, but the first clears `locked_`, which stops a second press.
        if (locked_ && t_ >= unlock_s_ && t_ < unlock_s_ + cycle_s * 1.5 && !walker_.at_end()) {
            s_.button = 1;
            event(event_kind::press, "button pressed");
            locked_ = false;
            event(event_kind::unlock, "unlocked");
            summary_.lock_changes += 1;
        }
        // Half a cycle either way picks the cycle nearest to 30% of the ride, for instance 180 s
        // into 600 s.
        if (!locked_ && std::fabs(t_ - refused_s_) < cycle_s / 2) {
            s_.button = 1;
            event(event_kind::press, "button pressed");
            // Built by hand because a refusal also carries a display line, which event() does not
            // set. Its text is fixed and is not taken from the current speed.
            ride_event refusal = event_at(event_kind::refusal, t_, s_.cycle, "refused at speed 8.00 outside every zone", s_);
            refusal.display_line1 = hostkit::TOO_FAST_REFUSAL;
            observer_.on_event(refusal);
            // show() keeps the refusal on the display until this time, two seconds on.
            refusal_until_s_ = t_ + 2.0;
            summary_.refusals += 1;
        }
        // The speed tested is that of the previous cycle, since drive() has not run yet. Once
        // locked, the throttle and the target speed are zero.
        if (!locked_ && walker_.at_end() && s_.vehicle_speed < 1.0) {
            s_.button = 1;
            locked_ = true;
            event(event_kind::lock, "locked");
            summary_.lock_changes += 1;
        }
    }

    // The inputs, the speed and the move along the route; returns the metres covered.
    double drive() {
        const double duration_s = ride_.duration_s;
        // A gentle throttle wave with a short spike, so decimation has peaks to keep.
        const double wave = 0.75 + 0.2 * std::sin(t_ / 23.0);
        // The wave stays between 0.55 and 0.95, so the spike to 1.0 stands out. It lasts about 0.4
        // s around 55% of the ride: 329.8 to 330.2 s of 600 s.
        s_.throttle = locked_ ? 0.0 : (std::fabs(t_ - duration_s * 0.55) < 0.2 ? 1.0 : wave);
        s_.throttle_count = static_cast<uint32_t>(std::lround(std::clamp(s_.throttle, 0.0, 1.0) * hostkit::FULL_SCALE));
        // Falls evenly from 100 to 85 over the planned duration.
        s_.battery_pct = 100.0 - 15.0 * t_ / duration_s;
        s_.battery_count = static_cast<uint32_t>(std::lround(s_.battery_pct / 100.0 * hostkit::FULL_SCALE));
        const double target = locked_ ? 0.0 : s_.throttle * s_.speed_limit;
        // The commanded speed moves by at most 0.02 per cycle, so going from 0 to 8 takes 400
        // cycles. The step is per cycle, not per second: another cycle length changes the
        // acceleration.
        s_.commanded_speed += std::clamp(target - s_.commanded_speed, -0.02, 0.02);
        s_.motor = static_cast<uint32_t>(std::lround(s_.commanded_speed / hostkit::FULL_SPEED * hostkit::FULL_SCALE));
        // The vehicle closes 5% of its gap to the command each cycle and so trails it smoothly,
        // without overshooting a steady command. The command must be updated first.
        s_.vehicle_speed += (s_.commanded_speed - s_.vehicle_speed) * 0.05;
        const double metres = s_.vehicle_speed * METRES_PER_SECOND_PER_MPH * ride_.cycle_s;
        walker_.advance(metres);
        s_.distance_m += metres;
        s_.latitude = walker_.latitude();
        s_.longitude = walker_.longitude();
        return metres;
    }

    // The receiver's fix (frozen for a while) and the zones entered and left; returns the zone the vehicle is in now.
    hostkit::zone watch_position() {
        // In a ride of 600 s the fix is frozen from 270 s up to, but not including, 300 s.
        const bool frozen = t_ >= ride_.duration_s * 0.45 && t_ < ride_.duration_s * 0.5;
        // Only a change of state raises an event, giving one when the freeze begins and one when
        // it ends.
        if (frozen != fix_frozen_) {
            event(event_kind::fault, frozen ? "position: frozen fix begins" : "position: frozen fix ends");
            fix_frozen_ = frozen;
        }
        // While frozen, the reported position keeps its last value and the true one moves on, so
        // the distance between them grows with the vehicle's travel.
        if (!frozen) {
            s_.reported_latitude = s_.latitude;
            s_.reported_longitude = s_.longitude;
        }
        const hostkit::zone zone_now = hostkit::zone_at(s_.latitude, s_.longitude);
        // `s_.zone` is the zone before the move and is left alone here. The next cycle looks it up
        // again from this same position, so a crossing is reported once. Going straight from one
        // zone to another gives the exit first, then the entry.
        if (zone_now != s_.zone) {
            if (s_.zone != hostkit::zone::none) {
                event(event_kind::zone_exit, fmt::format("left {}", zone_name(s_.zone)));
            }
            if (zone_now != hostkit::zone::none) {
                event(event_kind::zone_entry, fmt::format("entered {} (limit {:g})", zone_name(zone_now),
                                                          speed_limit(zone_now)));
            }
        }
        return zone_now;
    }

    // The lamps and the display, with an event for each change of the display.
    void show() {
        s_.unlocked_lamp = !locked_;
        s_.locked_lamp = locked_;
        // The end time starts at -1, so nothing is shown as refused before the first refusal.
        s_.refusal_shown = t_ < refusal_until_s_;
        if (s_.refusal_shown) {
            s_.display_line1 = hostkit::TOO_FAST_REFUSAL;
            s_.display_line2 = "";
        } else {
            s_.display_line1 = fmt::format("Speed: {:.1f}", s_.commanded_speed);
            s_.display_line2 = fmt::format("Battery: {:.0f}%", s_.battery_pct);
        }
        // Compares the formatted text, so a speed change too small to alter the one decimal shown
        // sends no event. The remembered lines start empty, so the first cycle sends one.
        if (s_.display_line1 != last_line1_ || s_.display_line2 != last_line2_) {
            ride_event display = event_at(event_kind::display, t_, s_.cycle, "", s_);
            display.display_line1 = s_.display_line1;
            display.display_line2 = s_.display_line2;
            observer_.on_event(display);
            last_line1_ = s_.display_line1;
            last_line2_ = s_.display_line2;
        }
    }

    void raise_alert() {
        // With the battery falling 15 points over the ride, it drops below 90 just after two
        // thirds of it: after 400 s of 600 s. The flag keeps the alert to one.
        if (!alerted_ && s_.battery_pct < 90.0) {
            alerted_ = true;
            summary_.alert_time_s = t_;
            event(event_kind::alert, hostkit::BATTERY_LOW_ALERT);
        }
    }

    // The host calls of a cycle, in the controller's order.
    void feed_calls() {
        using hostkit::host_slot;
        using hostkit::PORT;
        using hostkit::POSITION_CHANNEL;
        // In these calls the fourth argument is what the controller sends and the fifth what the
        // host returns, so reads leave the fourth at 0 and writes the fifth.
        call(host_slot::now_ms, -1, -1, 0, s_.clock_ms);
        call(host_slot::read_pin, PORT, hostkit::BUTTON_PIN, 0, s_.button);
        call(host_slot::read_analog, PORT, hostkit::THROTTLE_CHANNEL, 0, s_.throttle_count);
        call(host_slot::read_analog, PORT, hostkit::BATTERY_CHANNEL, 0, s_.battery_count);
        call(host_slot::put_byte_b, -1, POSITION_CHANNEL, hostkit::POSITION_REQUEST, 0);
        for (size_t i = 0; i < hostkit::POSITION_REPLY_SIZE; ++i) {
            // Filler bytes by index, 0, 13, 26 and so on, wrapping at 256; they do not encode the
            // vehicle's position.
            call(host_slot::get_byte_b, -1, POSITION_CHANNEL, 0, static_cast<uint32_t>(i * 13 % 256));
        }
        call(host_slot::write_analog, PORT, hostkit::MOTOR_CHANNEL, s_.motor, 0);
        call(host_slot::write_pin, PORT, hostkit::UNLOCKED_LAMP_PIN, s_.unlocked_lamp ? 1 : 0, 0);
        call(host_slot::write_pin, PORT, hostkit::LOCKED_LAMP_PIN, s_.locked_lamp ? 1 : 0, 0);
        call(host_slot::wait_short, -1, -1, 10, 0);
    }

    void count(hostkit::zone zone_now, double metres) {
        // The whole cycle goes to the zone the vehicle ended in, even if it crossed a boundary on
        // the way.
        zone_totals& totals = summary_.per_zone[hostkit::zone_index(zone_now)];
        totals.distance_m += metres;
        totals.time_s += ride_.cycle_s;
        totals.top_speed = std::max(totals.top_speed, s_.vehicle_speed);
        summary_.top_speed = std::max(summary_.top_speed, s_.vehicle_speed);
    }

    void finish() {
        summary_.cycles = cycles_;
        // Taken from the cycles actually played, which can fall short of the planned duration: 33
        // cycles of 0.3 s make 9.9 s.
        summary_.duration_s = static_cast<double>(cycles_) * ride_.cycle_s;
        summary_.distance_m = s_.distance_m;
        // The first two results are fixed examples, one passed and one failed, and are not
        // measured. The third depends only on whether the alert was raised.
        summary_.expectations = {
            {"the vehicle never moves inside the no-drive zone", true, ""},
            {"between 40 s and 60 s the speed stays at most 4.0", false, "speed 7.41 at 40.0 s"},
            {"the alert goes out once, between 50 s and 100 s", alerted_, alerted_ ? "" : "no alert"},
        };
        // These events come after the last sample and carry the end time and final position;
        // on_finish closes the sequence.
        for (const expectation_result& result : summary_.expectations) {
            observer_.on_event(event_at(event_kind::expectation, summary_.duration_s, cycles_,
                                        fmt::format("{}: {}", result.passed ? "passed" : "failed", result.description),
                                        s_));
        }
        observer_.on_finish(summary_);
    }

    void event(event_kind kind, std::string text) {
        observer_.on_event(event_at(kind, t_, s_.cycle, std::move(text), s_));
    }

    void call(hostkit::host_slot slot, int32_t port, int32_t channel, uint32_t value, uint32_t result) {
        observer_.on_call({slot, port, channel, value, result, s_.cycle}, t_);
    }

    // Both are held by reference, so the ride and the observer must outlive the player.
    const synthetic_ride& ride_;
    ride_observer& observer_;
    const bool calls_;
    const uint64_t cycles_;
    const double unlock_s_;
    const double refused_s_;
    ride_summary summary_;
    route_walker walker_;
    // Carried over from cycle to cycle; a field that a step does not set keeps its earlier value,
    // which the frozen fix relies on.
    cycle_sample s_;
    double t_ = 0.0;
    bool locked_ = true;
    double refusal_until_s_ = -1.0;
    bool alerted_ = false;
    bool fix_frozen_ = false;
    std::string last_line1_;
    std::string last_line2_;
};

}  // namespace

// The end time is the planned duration, known before any cycle has run.
ride_setup synthetic_ride::setup() const {
    ride_setup setup;
    setup.scenario_name = "synthetic ride through the zones";
    setup.speed_unit = "mph";
    setup.end_time_s = duration_s;
    setup.route.assign(ROUTE.begin(), ROUTE.end());
    return setup;
}

// A new player for each call means that every play starts locked at the route's start, and the
// ride itself stays unchanged.
void synthetic_ride::play(ride_observer& observer) const { synthetic_player(*this, observer).play(); }

}  // namespace vqsim
