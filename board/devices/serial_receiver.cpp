// The serial backend of the position receiver: the request byte goes out on
// the tty and the 16-byte reply comes back, as the controller itself would
// speak to such a receiver.
#include <fmt/core.h>

#include <chrono>
#include <cmath>
#include <cstring>

#include "board/devices/position_source.h"
#include "board/devices/serial_port.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard {

namespace {

constexpr auto REOPEN_INTERVAL = std::chrono::milliseconds(500);

// Runs the whole exchange on the caller's thread, so answer() can take up to the reply timeout
// twice: once for sending the request and once for the reply.
class serial_receiver final : public position_source {
public:
    serial_receiver(const position_config& config, device_status& status)
        : position_source(status, config), port_(config.serial), timeout_(config.reply_timeout_ms) {}

    bool open(std::string& error) { return port_.open(error); }

    // The keeper is asked even when the exchange failed, so the controller gets an answer either
    // way.
    fix_answer answer(int64_t now_ms) override {
        ask(now_ms);
        return keeper().answer(now_ms);
    }

private:
    void ask(int64_t now_ms) {
        std::string error;
        if (!port_.is_open()) {
            // Limits reopening to one attempt per interval: after a failure at 10000 ms the next
            // try comes at 10500, and requests in between go straight to the keeper. The limit
            // starts at 0, so the first attempt after a port closes is immediate.
            if (now_ms < next_open_ms_) {
                return;
            }
            next_open_ms_ = now_ms + REOPEN_INTERVAL.count();
            if (!port_.open(error)) {
                status().fail(error);
                keeper().lost_fix(now_ms);
                return;
            }
        }
        port_.discard_input();  // a late reply to an earlier request
        const uint8_t request = hostkit::POSITION_REQUEST;
        hostkit::position_reply reply{};
        // The reply is awaited only if the request went out. After a mere timeout the port stays
        // open, and the next request uses it without reopening.
        if (!port_.write(&request, 1, timeout_, error) || !port_.read_exact(reply.data(), reply.size(), timeout_, error)) {
            status().fail(error);
            keeper().lost_fix(now_ms);
            return;
        }
        // A complete reply proves the receiver works, whether or not it holds a fix.
        status().working();
        const hostkit::geo_point fix = hostkit::decode_position(reply);
        // Coordinates that are not finite numbers count as a loss of the fix. A good one is dated
        // with the time of the request, not of the reply's arrival.
        if (std::isfinite(fix.latitude) && std::isfinite(fix.longitude)) {
            keeper().got_fix(fix.latitude, fix.longitude, now_ms);
        } else {
            keeper().lost_fix(now_ms);
        }
    }

    serial_port port_;
    std::chrono::milliseconds timeout_;
    int64_t next_open_ms_ = 0;
};

}  // namespace

std::unique_ptr<position_source> open_serial_receiver(const position_config& config, device_status& status) {
    auto receiver = std::make_unique<serial_receiver>(config, status);
    std::string error;
    // The first opening must succeed or the start fails; only a port lost later is retried.
    if (!receiver->open(error)) {
        throw status.open_error(error);
    }
    return receiver;
}

}  // namespace vqboard
