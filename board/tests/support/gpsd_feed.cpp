/*
 * Plays made-up positions through a real gpsd and watches what that gpsd reports. nmea_log() turns
 * legs of a journey into sentences, which gpsd_feed hands as a log file to gpsfake, either at a
 * fixed pace or one sentence for each line passed to release(). Both constructors return only once
 * the port accepts connections, so a client may connect straight away. gpsd_watcher is a separate
 * client whose thread stores the latest fix under a mutex for the test to read.
 */
#include "board/tests/support/gpsd_feed.h"

#include <arpa/inet.h>
#include <gps.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
#include <stdexcept>

namespace vqboard::testing {

namespace {

// The checksum is the XOR of the characters between '$' and '*', in two hex digits: the body "AB"
// gives 41 ^ 42 = 03, so "$AB*03". The delimiters are left out of it.
std::string sentence(const std::string& body) {
    unsigned checksum = 0;
    for (const char character : body) {
        checksum ^= static_cast<unsigned char>(character);
    }
    return fmt::format("${}*{:02X}\r\n", body, checksum);
}

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
std::string coordinate(double degrees, bool latitude) {
    // The sign goes into the letter and the digits come from the magnitude. Latitude -33.5 becomes
    // 33 degrees and 30 minutes, "3330.000000,S"; longitude 5.25 becomes "00515.000000,E". The
    // width of nine keeps two digits before the point for minutes under ten.
    const double magnitude = std::fabs(degrees);
    const int whole = static_cast<int>(magnitude);
    const double minutes = (magnitude - whole) * 60.0;
    const char hemisphere = latitude ? (degrees >= 0 ? 'N' : 'S') : (degrees >= 0 ? 'E' : 'W');
    return latitude ? fmt::format("{:02d}{:09.6f},{}", whole, minutes, hemisphere)
                    : fmt::format("{:03d}{:09.6f},{}", whole, minutes, hemisphere);
}

bool accepts_connections(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace

std::string nmea_log(const std::vector<nmea_leg>& legs) {
    std::string log;
    // The clock runs on across legs, one second a fix, so time never steps back where a leg ends.
    // Fix 75 is stamped 120115.00. Counting starts at 12 hours, so a log must stay below 43200
    // fixes or the hour reaches 24.
    int second = 0;
    for (const nmea_leg& leg : legs) {
        for (int fix = 0; fix < leg.fixes; ++fix, ++second) {
            const std::string time = fmt::format("{:02d}{:02d}{:02d}.00", 12 + second / 3600, second / 60 % 60, second % 60);
            const std::string where = coordinate(leg.latitude, true) + "," + coordinate(leg.longitude, false);
            // Each fix is two sentences with the same time and place, so a stepped feed needs
            // release(2) to move on by one fix.
            log += sentence(fmt::format("GPGGA,{},{},1,08,0.9,10.0,M,0.0,M,,", time, where));
            log += sentence(fmt::format("GPRMC,{},A,{},0.0,0.0,201226,,,A", time, where));
        }
    }
    return log;
}

uint16_t free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, which asks the kernel to pick an unused one; getsockname() then tells
    // which. The socket is closed again so that gpsd can bind that port itself.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

gpsd_feed::gpsd_feed(const std::filesystem::path& log_file, double sentence_interval_s, const std::string& output_file,
                     std::optional<uint16_t> port)
    : port_(port.value_or(free_port())) {
    // -1: the log once, not round and round; -n: gpsd reads before any client comes.
    gpsfake_ = std::make_unique<child_process>(
        std::vector<std::string>{"gpsfake", "-1", "-n", "-q", "-c", fmt::format("{}", sentence_interval_s), "-P",
                                 std::to_string(port_), log_file.string()},
        child_options{output_file, output_file, std::nullopt});
    wait_until_listening();
}

gpsd_feed::gpsd_feed(stepped, const std::filesystem::path& log_file, const std::string& output_file, uint16_t port)
    : port_(port) {
    // Close-on-exec keeps the write end out of gpsfake. If gpsfake inherited it, closing steps_
    // would never bring its input to an end. The copy made onto its stdin does not carry the flag.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make gpsfake's input pipe");
    }
    steps_ = ends[1];
    std::signal(SIGPIPE, SIG_IGN);  // a gpsfake gone is told by release(), not by a signal
    // -i: a prompt, and a line of input, before each sentence; no pause of its own.
    child_options options{output_file, output_file, std::nullopt};
    options.stdin_fd = ends[0];
    gpsfake_ = std::make_unique<child_process>(
        std::vector<std::string>{"gpsfake", "-1", "-n", "-q", "-i", "-c", "0", "-P", std::to_string(port_),
                                 log_file.string()},
        options);
    // This process must not keep a read end: with one open here, writes after gpsfake's death
    // would not fail, and release() could not report it.
    close(ends[0]);
    wait_until_listening();
}

// A stepped gpsfake ends at the end of its input, taking its gpsd with it.
gpsd_feed::~gpsd_feed() {
    if (steps_ >= 0) {
        close(steps_);
        (void)gpsfake_->wait(std::chrono::seconds(5));
    }
    // Destroying the child_process kills its whole group, so a gpsd that outlived gpsfake is
    // stopped as well.
    gpsfake_.reset();
}

void gpsd_feed::release(int sentences) {
    // One newline for each sentence. A pipe may take only part of a write, so the loop carries on
    // from what was accepted; zero sentences write nothing.
    const std::string lines(static_cast<size_t>(sentences), '\n');
    size_t written = 0;
    while (written < lines.size()) {
        const ssize_t n = write(steps_, lines.data() + written, lines.size() - written);
        if (n <= 0) {
            throw std::runtime_error("gpsfake no longer takes input");
        }
        written += static_cast<size_t>(n);
    }
}

// Generous: gpsfake is a Python program, slow to start on a loaded machine.
void gpsd_feed::wait_until_listening() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!accepts_connections(port_)) {
        // Checking running() as well ends the wait early when gpsfake has exited, for instance
        // with 127 because it is not installed.
        if (std::chrono::steady_clock::now() > deadline || !gpsfake_->running()) {
            throw std::runtime_error("gpsfake's gpsd did not come up on port " + std::to_string(port_));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

gpsd_watcher::gpsd_watcher(uint16_t port) {
    thread_ = std::thread([this, port] {
        const std::string service = std::to_string(port);
        // The outer loop connects again whenever gpsd is not up yet or has gone away, so a watcher
        // may be started before its gpsd and outlive it.
        while (!stop_) {
            gps_data_t data{};
            if (gps_open("127.0.0.1", service.c_str(), &data) != 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            (void)gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
            while (!stop_) {
                // The wait is in microseconds: 50 ms at most before stop_ is looked at again.
                if (!gps_waiting(&data, 50000)) {
                    continue;
                }
                if (gps_read(&data, nullptr, 0) < 0) {
                    break;
                }
                // Reports without at least a 2D fix are passed over and leave latest_ as it was,
                // so it holds the last known position even after the fix is lost.
                if ((data.set & MODE_SET) != 0 && data.fix.mode >= MODE_2D) {
                    const std::lock_guard<std::mutex> lock(mutex_);
                    latest_ = fix{data.fix.latitude, data.fix.longitude};
                }
            }
            (void)gps_close(&data);
        }
    });
}

gpsd_watcher::~gpsd_watcher() {
    // Set before the join, since both loops in the thread end only on this flag.
    stop_ = true;
    thread_.join();
}

std::optional<gpsd_watcher::fix> gpsd_watcher::latest() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return latest_;
}

}  // namespace vqboard::testing
