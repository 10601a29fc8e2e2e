// A whole vehicle board for vq-board to run on, made of real parts: a
// sysfs-layout tree for the GPIO lines, the ADC channels and the PWM motor,
// pseudo-terminals for the display and the alert line, and a position
// receiver (a gpsd port, or a pseudo-terminal answering the 16-byte reply).
// The test changes the tree as a rider would and reads the outputs back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/tests/support/child_process.h"
#include "board/tests/support/pseudo_terminal.h"
#include "board/tests/support/scratch_tree.h"

namespace vqboard::testing {

// A pseudo-terminal that answers each 0xFF with the 16 bytes of a fix the
// test sets, as a receiver speaking the controller's own protocol would.
class receiver_emulator {
public:
    receiver_emulator();
    ~receiver_emulator();
    receiver_emulator(const receiver_emulator&) = delete;
    receiver_emulator& operator=(const receiver_emulator&) = delete;
    [[nodiscard]] const std::string& slave_path() const { return slave_path_; }
    void set_fix(double latitude, double longitude);
    void set_silent(bool silent) { silent_ = silent; }  // requests go unanswered

private:
    int master_ = -1;
    int keep_slave_ = -1;
    std::string slave_path_;
    std::atomic<uint64_t> latitude_bits_;
    std::atomic<uint64_t> longitude_bits_;
    std::atomic<bool> silent_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct rig_options {
    std::optional<uint16_t> gpsd_port;  // set: gpsd on this port; else the serial receiver emulator
    bool alert_on_fifo = false;         // else a pseudo-terminal
    double wait_short_us = 10.0;        // cycles of a few ms, so ramps take a second or two
    std::string extra_settings;         // more TOML, appended to [timing]
    // A loaded test machine may keep the controller's thread off a CPU for
    // longer than the board's 100 ms; the hang tests set their own.
    std::optional<uint32_t> hang_ms = 5000;
    // A plain file as the watchdog device: vq-board writes a byte to it once
    // a cycle, so its length counts the cycles (see cycles()).
    bool watchdog_file = true;
};

// Motor values read back from the duty cycle: the period is 40950 ns.
constexpr uint64_t DUTY_PER_MOTOR_UNIT = 10;

class board_rig {
public:
    explicit board_rig(const rig_options& options = {});

    scratch_tree tree;
    pseudo_terminal display;
    std::unique_ptr<pseudo_terminal> alert_tty;
    std::unique_ptr<receiver_emulator> receiver;
    std::string board_file;
    std::string stderr_file;

    // Inputs, as the rider and the battery change them.
    void set_button(bool pressed) const;
    // Holds the button until the controller has read it pressed (two cycles
    // begun after the press), then lets go: a fixed hold may be missed by a
    // stalled cycle, and one held past 200 ms would be taken twice.
    void press_button() const;
    // Presses until `taken` holds, each press given 10 s to show (at most
    // three): a press read just before the controller's zone changed is
    // refused as of the old zone.
    bool press_until(const std::function<bool()>& taken) const;

    // The cycles vq-board has begun so far (the watchdog file's length), and
    // a wait for `count` more; false if they did not come within 30 s.
    [[nodiscard]] uint64_t cycles() const;
    bool wait_cycles(uint64_t count) const;
    void set_throttle(uint32_t raw) const;
    void set_battery(uint32_t raw) const;
    // Outputs, read back from the tree.
    [[nodiscard]] std::optional<uint32_t> motor_value() const;
    [[nodiscard]] std::optional<bool> lamp(const std::string& name) const;  // "unlocked" or "locked"
    [[nodiscard]] std::string alert_text() const;  // what reached the alert line so far
    [[nodiscard]] std::string log() const { return file_text(stderr_file); }

    // Starts `vq-board run` on this board (with the library given, or the built one).
    [[nodiscard]] std::unique_ptr<child_process> start(const std::vector<std::string>& extra_arguments = {}) const;
    // Runs `vq-board check` and returns its exit status; its output goes to `output`.
    int check(std::string& output) const;

private:
    bool alert_on_fifo_;
    bool watchdog_file_ = true;
};

// Polls `condition` until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// The speed the display shows on its top line ("Speed: 4.0"), if it shows one.
std::optional<double> shown_speed(const screen& shown);

std::string vq_board_binary();

}  // namespace vqboard::testing
