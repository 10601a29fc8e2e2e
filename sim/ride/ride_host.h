// The simulator's host: the controller's devices, modelled lazily at the
// current time inside each host call, on the controller's thread.
//
// Time is virtual by default: wait_ms and wait_short move the clock on at
// once and nothing sleeps, so the same scenario always gives the same ride.
// With real-time pacing the same clock runs, and every wait also sleeps
// until the real clock (scaled by the speed factor) has caught up with it.
//
// A cycle opens with its first clock reading after the motor was written;
// the previous cycle is then complete, and its sample and events go to the
// observers. The ride stops as the first cycle at or after the scenario's
// end time opens.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "hostkit/host.h"
#include "sim/devices/battery.h"
#include "sim/devices/character_display.h"
#include "sim/devices/lock_button.h"
#include "sim/devices/position_receiver.h"
#include "sim/devices/throttle.h"
#include "sim/ride/expectation_checker.h"
#include "sim/ride/live_link.h"
#include "sim/ride/vehicle.h"
#include "sim/ride_record.h"
#include "sim/scenario/scenario.h"

namespace vqsim {

// Nanoseconds in a second; dividing by it rounds a time to the nearest double
// (multiplying by 1e-9 does not: 61086000000 ns would read 61.086000000000006 s).
constexpr double NS_PER_S = 1e9;

struct pacing {
    bool realtime = false;
    double speed = 1.0;  // simulated seconds per real second, with realtime
};

class ride_host final : public hostkit::host {
public:
    // `observers` outlive the host. `live` (may be null) links an interactive front end.
    ride_host(const scenario& ride, std::vector<ride_observer*> observers, pacing pace = {}, live_link* live = nullptr);

    // Any thread: ends the ride at the controller's next host call, cutting a real-time wait short.
    void request_quit();
    // Announces the ride to the observers; call before the controller starts.
    void start();
    // After the controller has stopped: decides the expectations, tells the
    // observers and returns the summary.
    ride_summary finish();

    [[nodiscard]] uint64_t cycles() const { return sample_.cycle; }
    [[nodiscard]] double time_s() const { return static_cast<double>(time_ns_) / NS_PER_S; }

    void write_pin(int32_t port, int32_t pin, uint8_t level) override;
    uint8_t read_pin(int32_t port, int32_t pin) override;
    uint32_t read_analog(int32_t port, int32_t channel) override;
    void write_analog(int32_t port, int32_t channel, uint32_t value) override;
    void put_byte_a(int32_t channel, uint8_t byte) override;
    uint8_t get_byte_b(int32_t channel) override;
    void put_byte_b(int32_t channel, uint8_t byte) override;
    uint32_t now_ms() override;
    void wait_ms(uint32_t count) override;
    void wait_short(uint32_t count) override;

private:
    struct fault_watch {
        std::string name;
        time_window window;
        bool active = false;
    };

    void open_cycle();
    void close_cycle();
    void take_rider_actions();
    void publish_view();
    void report_events();
    void report_display_change();
    void advance(uint64_t nanoseconds);
    void pace();
    void note_call(hostkit::host_slot slot, int32_t port, int32_t channel, uint32_t value, uint32_t result);
    template <class... Args>
    void emit(event_kind kind, fmt::format_string<Args...> format, Args&&... args);
    void emit_current();

    const scenario& ride_;
    std::vector<ride_observer*> observers_;
    std::vector<ride_observer*> call_observers_;
    bool tracing_calls_ = false;  // some observer wants every host call
    pacing pace_;
    live_link* live_;

    lock_button button_;
    throttle_input throttle_;
    battery_sensor battery_;
    position_receiver receiver_;
    character_display display_;
    vehicle vehicle_;
    expectation_checker checker_;
    std::vector<fault_watch> faults_;

    // Time.
    uint64_t time_ns_ = 0;
    uint64_t end_ns_;
    uint64_t wait_short_ns_;
    double metres_per_unit_;
    std::chrono::steady_clock::time_point real_start_{};
    std::mutex quit_mutex_;
    std::condition_variable quit_signal_;
    bool quit_ = false;                       // under quit_mutex_, for a sleeping wait
    std::atomic<bool> quit_requested_{false}; // read once a cycle

    // The cycle in progress.
    uint64_t cycle_ = 0;  // cycles opened so far
    bool motor_written_ = true;
    bool refusal_posted_ = false;
    uint64_t cycle_start_ns_ = 0;
    double cycle_start_distance_m_ = 0.0;
    geo_point request_position_{};
    uint32_t motor_ = 0;
    double speed_ = 0.0;  // commanded, from the motor value
    int lamp_unlocked_ = 0;
    int lamp_locked_ = 0;
    std::string alert_bytes_;
    size_t reply_index_ = hostkit::POSITION_REPLY_SIZE;
    const hostkit::position_reply* reply_ = nullptr;

    // What the last complete cycle left.
    cycle_sample sample_;
    hostkit::zone previous_zone_ = hostkit::zone::none;
    bool previous_locked_ = true;
    bool previous_unlocked_ = false;
    bool previous_overflow_ = false;
    std::string shown_line1_, shown_line2_;  // last display state reported
    ride_event event_;
    ride_summary summary_;
    bool finished_ = false;
};

}  // namespace vqsim
