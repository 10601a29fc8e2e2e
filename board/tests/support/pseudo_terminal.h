// A pseudo-terminal whose slave side vq-board opens as the display or the
// alert tty. A thread reads the master side and keeps every byte; for the
// display it feeds the simulator's 2x16 display emulator and keeps each
// screen as the controller finished it (the text before the next clear).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/devices/character_display.h"

namespace vqboard::testing {

struct screen {
    std::string top;
    std::string bottom;
    bool operator==(const screen&) const = default;
};

class pseudo_terminal {
public:
    pseudo_terminal();
    ~pseudo_terminal();
    pseudo_terminal(const pseudo_terminal&) = delete;
    pseudo_terminal& operator=(const pseudo_terminal&) = delete;

    [[nodiscard]] const std::string& slave_path() const { return slave_path_; }
    [[nodiscard]] std::vector<uint8_t> bytes() const;
    // Every finished screen so far, in order (consecutive repeats kept once).
    [[nodiscard]] std::vector<screen> screens() const;
    [[nodiscard]] screen last_screen() const;
    // Closes the master: the slave side sees the terminal go away.
    void hang_up();

private:
    void read_master();

    int master_ = -1;
    int keep_slave_ = -1;  // so the master reads nothing, rather than EIO, while vq-board has not opened it
    std::string slave_path_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> bytes_;
    vqsim::character_display display_;
    std::vector<screen> screens_;
    bool command_pending_ = false;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

}  // namespace vqboard::testing
