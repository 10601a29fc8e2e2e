// A serial port (or pseudo-terminal) in raw mode, 8N1, at a set baud rate,
// without flow control. Writes and reads wait only for a bounded time, so a
// stuck line can never hold the controller inside a host call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "board/config/board_config.h"

namespace vqboard {

class serial_port {
public:
    explicit serial_port(serial_link_config config) : config_(std::move(config)) {}
    ~serial_port() { close(); }
    serial_port(const serial_port&) = delete;
    serial_port& operator=(const serial_port&) = delete;

    // Opens and configures the port; on failure false, with the reason in `error`.
    bool open(std::string& error);
    void close();
    [[nodiscard]] bool is_open() const { return fd_ >= 0; }

    // Writes the bytes, waiting at most `timeout` for room; false on failure
    // (the port is then closed: a tty that went away must be opened again).
    bool write(const uint8_t* bytes, size_t count, std::chrono::milliseconds timeout, std::string& error);
    // Reads exactly `count` bytes within `timeout`; false if they did not come.
    bool read_exact(uint8_t* bytes, size_t count, std::chrono::milliseconds timeout, std::string& error);
    // Drops whatever was received and not read.
    void discard_input();

private:
    serial_link_config config_;
    int fd_ = -1;
};

}  // namespace vqboard
