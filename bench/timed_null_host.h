// A null host that also notes the wall time of the run's quiet cycles: from
// the first cycle's opening clock reading to the reading that ends the run.
// Start-up (load, thread, splash) is outside that span.
#pragma once

#include <chrono>
#include <cstdint>

#include "hostkit/null_host.h"

namespace vqbench {

class timed_null_host final : public hostkit::null_host {
public:
    using clock = std::chrono::steady_clock;

    explicit timed_null_host(uint64_t cycles) : null_host(cycles), cycles_(cycles) {}

    uint32_t now_ms() override {
        const uint32_t reading = null_host::now_ms();
        if (!started_ && cycles_begun() == 1) {
            first_cycle_ = clock::now();
            started_ = true;
        }
        if (stop_requested()) {
            stopped_ = clock::now();
        }
        return reading;
    }

    // Cycles completed inside the timed span.
    [[nodiscard]] uint64_t cycles() const { return cycles_; }
    [[nodiscard]] std::chrono::nanoseconds cycles_time() const {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(stopped_ - first_cycle_);
    }

private:
    uint64_t cycles_;
    bool started_ = false;
    clock::time_point first_cycle_{};
    clock::time_point stopped_{};
};

}  // namespace vqbench
