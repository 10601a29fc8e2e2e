// The gpsd backend of the position receiver.
#include <gps.h>

#include <fmt/core.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <thread>

#include "board/devices/position_source.h"
#include "board/host/board_clock.h"

namespace vqboard {

namespace {

constexpr int WAIT_US = 200000;  // how often the thread looks at its stop flag
constexpr auto RECONNECT_INTERVAL = std::chrono::milliseconds(500);

// Keeps a gpsd connection on its own thread and feeds the fix keeper from it, so answer() does not
// wait for the network. The status and the keeper are therefore used by the receiving thread while
// the controller's thread asks for answers.
class gpsd_receiver final : public position_source {
public:
    gpsd_receiver(const position_config& config, device_status& status)
        : position_source(status, config), host_(config.host), port_(std::to_string(config.port)) {
        // Started in the constructor body, when the base and all the members the thread uses are
        // already built.
        thread_ = std::thread([this] { receive(); });
    }
    ~gpsd_receiver() override {
        // The flag must be set before the join, or the loops would not end. Joining here, before
        // the base class is destroyed, keeps the thread from using a dead keeper.
        stop_ = true;
        thread_.join();
    }
    gpsd_receiver(const gpsd_receiver&) = delete;
    gpsd_receiver& operator=(const gpsd_receiver&) = delete;

    fix_answer answer(int64_t now_ms) override { return keeper().answer(now_ms); }

private:
    void receive() {
        while (!stop_) {
            // Each connection starts with a zeroed structure, so nothing from an earlier session
            // is taken for new data.
            gps_data_t data{};
            if (gps_open(host_.c_str(), port_.c_str(), &data) != 0) {
                status().fail(fmt::format("gpsd is not running: {}", gps_errstr(errno)));
                keeper().lost_fix(monotonic_ms());
                pause();
                continue;
            }
            (void)gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr);
            status().working();
            while (!stop_) {
                // Silence is not an error: the wait ends after WAIT_US, the stop flag is looked at
                // again and the last fix is left to the keeper.
                if (!gps_waiting(&data, WAIT_US)) {
                    continue;
                }
                if (gps_read(&data, nullptr, 0) < 0) {
                    status().fail("gpsd went away");
                    keeper().lost_fix(monotonic_ms());
                    break;
                }
                take(data);
            }
            (void)gps_stream(&data, WATCH_DISABLE, nullptr);
            (void)gps_close(&data);
            // Also after a lost connection, so a restarting gpsd is not hammered with attempts.
            pause();
        }
    }

    void take(const gps_data_t& data) {
        // Reports that carry no mode say nothing about the fix; treating them as a loss would drop
        // a good position between two real updates.
        if ((data.set & MODE_SET) == 0) {
            return;
        }
        // The mode alone is not enough, since libgps marks unknown coordinates as NaN.
        if (data.fix.mode >= MODE_2D && std::isfinite(data.fix.latitude) && std::isfinite(data.fix.longitude)) {
            keeper().got_fix(data.fix.latitude, data.fix.longitude, monotonic_ms());
        } else {
            keeper().lost_fix(monotonic_ms());
        }
    }

    void pause() const {
        const auto until = std::chrono::steady_clock::now() + RECONNECT_INTERVAL;
        // Sleeps in 20 ms steps so that a stop cuts the pause short.
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::string host_;
    std::string port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

std::unique_ptr<position_source> open_gpsd_receiver(const position_config& config, device_status& status) {
    return std::make_unique<gpsd_receiver>(config, status);
}

}  // namespace vqboard
