// A host that plays per-cycle inputs and checks, as every call arrives and at
// the end of every cycle, every rule of the controller from the host's side
// alone. It keeps its own model of what the controller must have done (lock,
// last accepted press, refusal on show, commanded speed in double precision,
// alert), steps it with the inputs it handed out, and compares:
//
// - the calls of start-up and of each cycle come in the cycle's order, a
//   refusal's extra clock read and the alert's bytes only where they belong,
//   a short wait of 10 after every byte to the display or the alert line;
// - a press is accepted exactly when the button is down and more than 200 ms
//   have passed since the last accepted press (none yet: since clock 0); it
//   unlocks, locks below speed 1.0 outside the no-parking zone, or refuses
//   with the text for why; a press not accepted changes nothing;
// - a refusal shows from the cycle that posts it while not more than 2000 ms
//   have passed since its own clock reading, is gone in the first cycle
//   after, and a new one replaces it and starts the hold again;
// - the motor value is the model's speed, which moves 0.02 a cycle towards
//   the capped throttle's share of the zone's limit (0 while locked or in the
//   no-drive zone) and lands on it; the zone comes from the checker's own
//   statement of the three rectangles;
// - both lamps are written every cycle, opposite, showing the model's lock;
// - every refresh is one clear command and at most 33 characters: the
//   refusal on show, or else the dashboard of the model's speed and this
//   cycle's battery reading;
// - "Battery low" goes out once, in the first cycle below 90 percent.
//
// Time since a press or a refusal is the sum of the clock's steps from cycle
// to cycle, so it holds across the wrap and after any idle time as long as
// each step is less than half the clock's period forwards. A step of half
// the period or more, or one backwards that no plain reading allows (from a
// time already half the period on, or through 0), leaves it to the
// controller: until the next press it accepts, or the next refusal, the
// checker takes what it sees, and only holds that a refusal once gone stays
// gone.
//
// The first violation is kept with its cycle number and a readable reason,
// and ends the run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hostkit/controller_run.h"
#include "hostkit/host.h"
#include "hostkit/recording_host.h"

namespace hostkit {

struct invariant_violation {
    uint64_t cycle = 0;  // 0: during start-up
    std::string reason;
    [[nodiscard]] std::string describe() const;  // "cycle 12: motor value 4096 above full scale 4095"
};

// What the checker saw in one cycle, for tests that check more than the rules.
struct cycle_report {
    uint64_t cycle = 0;
    cycle_input input;
    uint32_t motor = 0;
    bool locked = true;           // as the lamps show it
    double speed = 0.0;           // the model's commanded speed
    hostkit::zone zone = hostkit::zone::none;  // where this cycle's fix lies
    std::string display;          // the text after the clear command
    bool refusal_posted = false;  // the cycle made the refusal's extra clock read
    bool alert_sent = false;
};

class checking_host : public host {
public:
    explicit checking_host(input_script inputs);

    // Ends the run as cycle `count` + 1 begins.
    void stop_after_cycles(uint64_t count) { stop_after_ = count; }
    // Called at the end of every cycle that passed its checks.
    void on_cycle(std::function<void(const cycle_report&)> observer) { observer_ = std::move(observer); }
    // Virtual time spent by the host: added to every clock reading from now on.
    void advance_clock(uint32_t ms) { clock_offset_ += ms; }

    [[nodiscard]] const std::optional<invariant_violation>& violation() const { return violation_; }
    [[nodiscard]] uint64_t cycles_checked() const { return cycles_checked_; }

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
    enum class step : uint8_t {
        startup,
        clock,
        button,
        throttle,
        battery,
        fix_request,
        fix_reply,
        motor,           // or the refusal's clock read before it
        display_command,
        display_clear,
        display_text,    // or the unlocked lamp after it
        locked_lamp,
        alert_or_end,
    };

    // Milliseconds passed since a reference reading, followed through every
    // clock reading after it; empty once a step leaves it to the controller.
    class time_since {
    public:
        void start_at(uint32_t reading);
        void start_from_zero();  // the first reading counts plainly from 0
        void follow(uint32_t reading);
        void lose() { known_ = false; }
        [[nodiscard]] std::optional<int64_t> ms() const;

    private:
        int64_t elapsed_ = 0;
        uint32_t last_ = 0;
        bool plain_next_ = false;
        bool known_ = true;
    };

    void fail(const std::string& reason);
    void unexpected(const host_call& call);
    [[nodiscard]] bool accept_wait(const host_call& call);
    void check_startup(const host_call& call);
    void begin_cycle();
    void end_cycle();
    void check_cycle();          // at the locked lamp: every rule of the cycle, in the cycle's order
    void check_display_shape();  // a refusal text or something that starts like the dashboard
    void check_press();          // acceptance, and what an accepted press does
    [[nodiscard]] const char* unpressed_change() const;
    void check_press_interval();
    void check_press_outcome();
    void check_refusal();        // a refusal posted, held and taken down
    void post_refusal();
    void check_speed();          // the ramp and the motor value
    void check_dashboard();
    void check_alert();

    input_script inputs_;
    std::function<void(const cycle_report&)> observer_;
    uint64_t stop_after_ = UINT64_MAX;
    uint32_t clock_offset_ = 0;
    uint32_t opening_clock_ = 0;  // the clock readings this cycle returned
    uint32_t refusal_clock_ = 0;
    std::optional<invariant_violation> violation_;
    uint64_t cycles_checked_ = 0;

    step step_ = step::startup;
    size_t startup_index_ = 0;
    bool byte_wait_due_ = false;
    size_t reply_index_ = 0;
    size_t alert_index_ = 0;
    int unlocked_lamp_ = -1;

    cycle_report now_;  // the cycle being checked

    // The model, as it stood at the end of the cycle before.
    bool locked_ = true;
    double speed_ = 0.0;
    time_since since_press_;
    const char* refusal_ = nullptr;  // the refusal on show; none when empty
    time_since since_refusal_;
    int64_t refusal_offset_ = 0;     // its stamp after its cycle's opening reading, signed
    bool refusal_new_ = false;       // posted in the cycle before
    bool alert_sent_before_ = false;
    bool any_press_ = false;  // a press has been accepted
    bool accepted_ = false;   // this cycle's press was accepted
};

// Runs a fresh controller (or options.instance) against `device` and returns
// the first fault: a broken rule, or a run that ended other than by the
// host's stop after all its cycles. Empty when all is well.
std::optional<std::string> run_checked(checking_host& device, uint64_t cycles, const run_options& options = {});

}  // namespace hostkit
