// A host that plays per-cycle inputs and checks, as every call arrives and at
// the end of every cycle, the rules that must hold whatever the inputs are:
//
// - the calls of start-up and of each cycle come in the cycle's order, a
//   refusal's extra clock read and the alert's bytes only where they belong,
//   a short wait of 10 after every byte to the display or the alert line;
// - the motor value never exceeds 4095 and matches the speed the display
//   shows; the speed moves by at most 0.02 a cycle and is never below 0;
// - above the zone's limit the speed is coming down by a full step; while
//   locked or in the no-drive zone it never rises;
// - both lamps are written every cycle and are opposite; the vehicle locks
//   only on a press, below speed 1.0 and outside the no-parking zone;
// - every refresh is one clear command and at most 33 characters: the
//   dashboard for this cycle's battery reading, or a refusal: the one
//   posted for this cycle's zone and speed, shown in its own cycle unless
//   the host's second clock reading went back, or the one posted last;
// - "Battery low" goes out once, in the first cycle below 90 percent.
//
// The first violation is kept with its cycle number and a readable reason,
// and ends the run. The speed is known only through the motor value, which
// pins it to within 1/409.5; every bound below allows for that.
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

    void fail(const std::string& reason);
    void unexpected(const host_call& call);
    [[nodiscard]] bool accept_wait(const host_call& call);
    void check_startup(const host_call& call);
    void begin_cycle();
    void end_cycle();
    void check_display();
    void check_speed();
    void check_lock_and_refusal();
    void check_lock();            // of check_lock_and_refusal: locking and unlocking
    void check_posted_refusal();  // of check_lock_and_refusal: a refusal posted this cycle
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

    cycle_report now_;                    // the cycle being checked
    uint32_t previous_motor_ = 0;         // speed 0.0 exactly before the first cycle
    bool previously_locked_ = true;       // the vehicle starts locked
    const char* last_refusal_ = nullptr;  // the refusal text posted last
    bool alert_sent_before_ = false;
};

// Runs a fresh controller (or options.instance) against `device` and returns
// the first fault: a broken rule, or a run that ended other than by the
// host's stop after all its cycles. Empty when all is well.
std::optional<std::string> run_checked(checking_host& device, uint64_t cycles, const run_options& options = {});

}  // namespace hostkit
