// The period of the control cycle, measured from one position request to the
// next (the controller asks once a cycle): min, mean, p99, max and the count
// of overruns. Recorded on the controller's thread, read from any other.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vqboard {

struct cycle_summary {
    uint64_t cycles = 0;  // periods measured
    double min_ms = 0.0;
    double mean_ms = 0.0;
    double p99_ms = 0.0;  // to the histogram's bin width
    double max_ms = 0.0;
    uint64_t overruns = 0;
    uint32_t overrun_ms = 0;
};

// "cycle period over 1234 cycles: min 29.91 ms, mean 30.02 ms, p99 30.31 ms,
// max 31.10 ms, 0 overruns (> 50 ms)".
std::string describe(const cycle_summary& summary);

class cycle_statistics {
public:
    static constexpr int64_t BIN_NS = 10'000;      // p99 to 10 us
    static constexpr size_t BINS = 50'000;         // up to 500 ms; longer ones share the last bin

    explicit cycle_statistics(uint32_t overrun_ms);
    void record(int64_t period_ns);
    [[nodiscard]] cycle_summary summary() const;

private:
    uint32_t overrun_ms_;
    mutable std::mutex mutex_;
    std::vector<uint32_t> bins_;  // allocated once, before the ride
    uint64_t count_ = 0;
    int64_t min_ns_ = 0;
    int64_t max_ns_ = 0;
    double total_ns_ = 0.0;
    uint64_t overruns_ = 0;
};

}  // namespace vqboard
