/*
 * Sends single bytes to a serial port or a FIFO and recovers by itself when the other end goes
 * away and returns. open_byte_link checks the target at start-up and throws if it is unusable;
 * after that, put reports trouble through device_status and returns false. Nothing is queued, so a
 * byte that cannot go out now is lost. The tty is opened at start-up, the FIFO only by the first
 * put, since its reader may come later.
 */
#include "board/devices/byte_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <chrono>

#include "board/devices/serial_port.h"

namespace vqboard {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr milliseconds REOPEN_INTERVAL{500};
// Room for a byte comes within a character time at any baud rate offered;
// this much longer means the line is stuck.
constexpr milliseconds WRITE_TIMEOUT{50};

// Reopening at most every REOPEN_INTERVAL while a device is gone.
class reopen_gate {
public:
    // A true answer uses up the slot whether or not the attempt succeeds, so ask only when about
    // to open. After a try at 1000 ms, calls up to 1499 ms are refused and the one at 1500 ms
    // passes.
    bool may_try() {
        const auto now = steady_clock::now();
        if (now < next_) {
            return false;
        }
        next_ = now + REOPEN_INTERVAL;
        return true;
    }

private:
    steady_clock::time_point next_{};
};

class tty_output final : public byte_output {
public:
    tty_output(const serial_link_config& config, device_status& status) : byte_output(status), port_(config) {}

    // Bypasses the gate, so the first reopening after a later loss need not wait.
    bool open(std::string& error) { return port_.open(error); }

    bool put(uint8_t byte) override {
        std::string error;
        // The order matters: an open port does not touch the gate, and a refused try does not
        // reach open. In that case `error` stays empty and no failure is reported for it; the byte
        // is simply lost.
        if (!port_.is_open() && (!gate_.may_try() || !port_.open(error))) {
            if (!error.empty()) {
                status().fail(error);
            }
            return false;
        }
        if (!port_.write(&byte, 1, WRITE_TIMEOUT, error)) {
            status().fail(error);
            return false;
        }
        status().working();
        return true;
    }

private:
    serial_port port_;
    reopen_gate gate_;
};

class fifo_output final : public byte_output {
public:
    fifo_output(const serial_link_config& config, device_status& status) : byte_output(status), path_(config.path) {}
    // The object owns the descriptor, and copying is deleted because two owners would close it
    // twice.
    ~fifo_output() override { close_fifo(); }
    fifo_output(const fifo_output&) = delete;
    fifo_output& operator=(const fifo_output&) = delete;

    bool put(uint8_t byte) override {
        if (fd_ < 0) {
            // O_NONBLOCK: opening for writing fails at once while nobody reads.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0) {
                // ENXIO is how a non-blocking open for writing says that the FIFO has no reader.
                status().fail(errno == ENXIO ? fmt::format("nobody reads {}; its bytes are lost", path_)
                                             : fmt::format("cannot open {}: {}", path_, error_text(errno)));
                return false;
            }
        }
        // The descriptor is non-blocking, so a full FIFO fails here instead of stalling the
        // controller. EPIPE can be seen only if SIGPIPE does not end the process first.
        if (::write(fd_, &byte, 1) != 1) {
            status().fail(errno == EPIPE ? fmt::format("the reader of {} went away", path_)
                                         : fmt::format("cannot write to {}: {}", path_, error_text(errno)));
            // With the descriptor closed, the next put starts again from open and finds a new
            // reader if there is one.
            close_fifo();
            return false;
        }
        status().working();
        return true;
    }

private:
    void close_fifo() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    std::string path_;
    int fd_ = -1;
};

}  // namespace

std::unique_ptr<byte_output> open_byte_link(const serial_link_config& config, device_status& status) {
    if (config.backend == serial_link_config::backend_kind::fifo) {
        struct stat info {};
        // The FIFO is examined without opening it, because opening would fail while nobody reads.
        if (stat(config.path.c_str(), &info) != 0) {
            throw status.open_error(fmt::format("no FIFO at {}: {}", config.path, error_text(errno)));
        }
        // A regular file would open for writing just as well and silently collect the bytes.
        if (!S_ISFIFO(info.st_mode)) {
            throw status.open_error(fmt::format("{} is not a FIFO", config.path));
        }
        if (access(config.path.c_str(), W_OK) != 0) {
            throw status.open_error(fmt::format("cannot write {}: {}", config.path, error_text(errno)));
        }
        return std::make_unique<fifo_output>(config, status);
    }
    auto tty = std::make_unique<tty_output>(config, status);
    std::string error;
    if (!tty->open(error)) {
        throw status.open_error(error);
    }
    return tty;
}

}  // namespace vqboard
