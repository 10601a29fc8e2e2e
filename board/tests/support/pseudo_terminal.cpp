/*
 * Owns both ends of a terminal pair and decodes what arrives at the master. The constructor opens
 * the ends and starts the reader thread, which appends to the byte and screen records under the
 * mutex; the accessors copy those records under the same mutex, so a test can poll them while
 * bytes still arrive. Closing the descriptors takes that mutex too.
 */
#include "board/tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <stdexcept>

#include "hostkit/vehicle_facts.h"

namespace vqboard::testing {

pseudo_terminal::pseudo_terminal() {
    // Close-on-exec keeps these descriptors out of programs the test executes; an inherited master
    // would hold the terminal open after hang_up().
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_path_ = ptsname(master_);
    keep_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    reader_ = std::thread([this] { read_master(); });
}

pseudo_terminal::~pseudo_terminal() {
    stop_ = true;
    // Joined before the descriptors close, so the reader is finished with them; its 20 ms poll
    // timeout lets it notice the stop flag even when no bytes come.
    reader_.join();
    hang_up();
}

void pseudo_terminal::hang_up() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (keep_slave_ >= 0) {
        close(keep_slave_);
        // The -1 makes a second call harmless, as when a test hangs up before the destructor does,
        // and tells the reader to return.
        keep_slave_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void pseudo_terminal::read_master() {
    uint8_t buffer[256];
    while (!stop_) {
        int fd = -1;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            fd = master_;
        }
        if (fd < 0) {
            return;
        }
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0 || (ready.revents & POLLIN) == 0) {
            continue;
        }
        const ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) {
            continue;
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        for (ssize_t index = 0; index < length; ++index) {
            const uint8_t byte = buffer[index];
            bytes_.push_back(byte);
            // A clear ends the screen before it: keep that one as the rider saw it.
            if (command_pending_ && byte == hostkit::DISPLAY_CLEAR) {
                // Captured before the emulator receives the clear, which would wipe the text. Text
                // not yet followed by a clear is therefore missing from screens().
                screen shown{std::string(display_.line(0)), std::string(display_.line(1))};
                if (!(shown.top.empty() && shown.bottom.empty()) && (screens_.empty() || !(screens_.back() == shown))) {
                    screens_.push_back(shown);
                }
            }
            // Kept in a member, so a command whose two bytes fall into separate reads is still
            // recognised.
            command_pending_ = byte == hostkit::DISPLAY_COMMAND;
            display_.receive(byte);
        }
    }
}

std::vector<uint8_t> pseudo_terminal::bytes() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
}

std::vector<screen> pseudo_terminal::screens() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return screens_;
}

screen pseudo_terminal::last_screen() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return screens_.empty() ? screen{} : screens_.back();
}

}  // namespace vqboard::testing
