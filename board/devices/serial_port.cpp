/*
 * Moves bytes over a tty with a time limit on each transfer. The descriptor is non-blocking, so
 * transfers try first and sleep in poll only when nothing moves, always against a deadline fixed
 * at the start of the call. Errors and hang-ups close the port, which the owner can see with
 * is_open() and answer with a new open(); running out of time leaves it open.
 */
#include "board/devices/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>

namespace vqboard {

namespace {

// termios takes named constants, which need not equal the baud number, so the rate has to be
// looked up.
speed_t speed_constant(uint32_t baud) {
    switch (baud) {
        case 1200: return B1200;
        case 2400: return B2400;
        case 4800: return B4800;
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        case 921600: return B921600;
        default: return B0;
    }
}

// Never negative, because poll takes a negative timeout as forever. Fractions are cut off: with
// 0.9 ms left the result is 0, which callers treat as time being up.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

bool serial_port::open(std::string& error) {
    // Lets open() be called again on an open port without leaking the old descriptor.
    close();
    // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes return
    // at once; O_NOCTTY keeps the tty from becoming the process's controlling terminal.
    fd_ = ::open(config_.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = fmt::format("cannot open {}: {}", config_.path, std::strerror(errno));
        return false;
    }
    termios settings{};
    if (tcgetattr(fd_, &settings) != 0) {
        error = fmt::format("{} is not a serial port: {}", config_.path, std::strerror(errno));
        close();
        return false;
    }
    cfmakeraw(&settings);
    // CSIZE is a field of several bits, so it is cleared before CS8 is put in.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS | CSIZE);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once with whatever is there, possibly nothing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speed_constant(config_.baud));
    cfsetospeed(&settings, speed_constant(config_.baud));
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
        error = fmt::format("cannot set {} to {} baud 8N1 raw: {}", config_.path, config_.baud, std::strerror(errno));
        close();
        return false;
    }
    return true;
}

void serial_port::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// The timeout covers the whole call, not each byte. On false, some of the bytes may already have
// gone out.
bool serial_port::write(const uint8_t* bytes, size_t count, std::chrono::milliseconds timeout, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t sent = 0;
    while (sent < count) {
        const ssize_t written = ::write(fd_, bytes + sent, count - sent);
        if (written > 0) {
            sent += static_cast<size_t>(written);
            continue;
        }
        // A full buffer or an interrupting signal is no failure; both go on to the poll below.
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            error = fmt::format("cannot write to {}: {}", config_.path, std::strerror(errno));
            close();
            return false;
        }
        // If a signal interrupts the poll, it returns -1 with revents still 0, and the loop tries
        // again against the same deadline.
        pollfd ready{fd_, POLLOUT, 0};
        const int waited = remaining_ms(deadline);
        if (waited == 0 || poll(&ready, 1, waited) == 0) {
            error = fmt::format("{} took no byte for {} ms", config_.path, timeout.count());
            return false;
        }
        if ((ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            error = fmt::format("{} hung up", config_.path);
            close();
            return false;
        }
    }
    return true;
}

bool serial_port::read_exact(uint8_t* bytes, size_t count, std::chrono::milliseconds timeout, std::string& error) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t received = 0;
    // Reading comes before the time check, so bytes already received are returned even with a
    // timeout of 0. A length of 0 means nothing yet, not the end of the stream.
    while (received < count) {
        const ssize_t length = ::read(fd_, bytes + received, count - received);
        if (length > 0) {
            received += static_cast<size_t>(length);
            continue;
        }
        if (length < 0 && errno != EAGAIN && errno != EINTR) {
            error = fmt::format("cannot read from {}: {}", config_.path, std::strerror(errno));
            close();
            return false;
        }
        pollfd ready{fd_, POLLIN, 0};
        const int waited = remaining_ms(deadline);
        if (waited == 0 || poll(&ready, 1, waited) == 0) {
            error = fmt::format("{} sent {} of {} bytes within {} ms", config_.path, received, count, timeout.count());
            return false;
        }
        // A hang-up counts only when no input is flagged with it, so bytes that came before it can
        // still be read.
        if ((ready.revents & (POLLIN)) == 0 && (ready.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            error = fmt::format("{} hung up", config_.path);
            close();
            return false;
        }
    }
    return true;
}

void serial_port::discard_input() {
    if (fd_ >= 0) {
        tcflush(fd_, TCIFLUSH);
    }
}

}  // namespace vqboard
