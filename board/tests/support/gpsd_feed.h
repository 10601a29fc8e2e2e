// A real gpsd on loopback, fed by gpsfake from an NMEA log the test writes:
// one leg after another, each a point held for a number of fixes. gpsd
// listens on a port of its own and gpsfake gives it a control socket of its
// own, so neither meets a gpsd the system may run. A watcher connects as any
// gpsd client does and tells the test which fix gpsd is giving now.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board/tests/support/child_process.h"

namespace vqboard::testing {

struct nmea_leg {
    double latitude;
    double longitude;
    int fixes;  // one fix (a GGA and an RMC sentence) per fix_interval
};

// GGA and RMC sentences, one pair per fix, 1 s apart in their time stamps.
std::string nmea_log(const std::vector<nmea_leg>& legs);

// A loopback TCP port nothing listens on now.
uint16_t free_port();

class gpsd_feed {
public:
    // Starts gpsfake (and its gpsd) on `log_file`, one sentence every
    // `sentence_interval_s`, and waits until gpsd takes connections.
    gpsd_feed(const std::filesystem::path& log_file, double sentence_interval_s, const std::string& output_file,
              std::optional<uint16_t> port = std::nullopt);
    // Stepped: gpsfake sends a sentence only when release() lets it, so the
    // test paces the log and ends a leg when it has seen what it waits for.
    struct stepped {};
    gpsd_feed(stepped, const std::filesystem::path& log_file, const std::string& output_file, uint16_t port);
    ~gpsd_feed();
    gpsd_feed(const gpsd_feed&) = delete;
    gpsd_feed& operator=(const gpsd_feed&) = delete;
    void release(int sentences);
    [[nodiscard]] uint16_t port() const { return port_; }
    [[nodiscard]] bool running() { return gpsfake_->running(); }
    void stop() { gpsfake_.reset(); }

private:
    void wait_until_listening();

    uint16_t port_;
    int steps_ = -1;  // the write end of gpsfake's input
    std::unique_ptr<child_process> gpsfake_;
};

// A gpsd client reading TPV reports: the latest fix gpsd gives its clients.
class gpsd_watcher {
public:
    explicit gpsd_watcher(uint16_t port);
    ~gpsd_watcher();
    gpsd_watcher(const gpsd_watcher&) = delete;
    gpsd_watcher& operator=(const gpsd_watcher&) = delete;

    struct fix {
        double latitude;
        double longitude;
    };
    [[nodiscard]] std::optional<fix> latest() const;

private:
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::optional<fix> latest_;
    std::thread thread_;
};

}  // namespace vqboard::testing
