/*
 * Holds the watchdog's descriptor from open() until disarm() or the destructor closes it; without
 * one, feeding and disarming do nothing.
 */
#include "board/service/hardware_watchdog.h"

#include <fcntl.h>
#include <unistd.h>

#include <fmt/core.h>

#include <cerrno>
#include <cstring>

namespace vqboard {

namespace {
constexpr char MAGIC_CLOSE = 'V';
// Must differ from 'V', or a feed would prepare the device to be disarmed by the next close.
constexpr char FEED = '\0';
}  // namespace

hardware_watchdog::~hardware_watchdog() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool hardware_watchdog::open(const std::string& device, std::string& error) {
    fd_ = ::open(device.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error = fmt::format("cannot open the watchdog {}: {}", device, std::strerror(errno));
        return false;
    }
    return true;
}

void hardware_watchdog::feed() const {
    if (fd_ >= 0) {
        (void)::write(fd_, &FEED, 1);
    }
}

void hardware_watchdog::disarm() {
    if (fd_ >= 0) {
        (void)::write(fd_, &MAGIC_CLOSE, 1);
        ::close(fd_);
        // Keeps the destructor from closing the descriptor again and later feeds from writing to
        // it.
        fd_ = -1;
    }
}

}  // namespace vqboard
