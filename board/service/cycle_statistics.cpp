/*
 * Sorts cycle periods into a histogram of fixed size and keeps running totals beside it, so memory
 * does not grow with the ride. record() and summary() take the same mutex, so a summary never
 * mixes figures from before and after a period.
 */
#include "board/service/cycle_statistics.h"

#include <fmt/core.h>

#include <algorithm>

namespace vqboard {

namespace {
constexpr double NS_PER_MS = 1e6;
}

std::string describe(const cycle_summary& summary) {
    if (summary.cycles == 0) {
        return "cycle period: no cycle completed yet";
    }
    return fmt::format("cycle period over {} cycles: min {:.3f} ms, mean {:.3f} ms, p99 {:.3f} ms, max {:.3f} ms, "
                       "{} overrun{} (> {} ms)",
                       summary.cycles, summary.min_ms, summary.mean_ms, summary.p99_ms, summary.max_ms,
                       summary.overruns, summary.overruns == 1 ? "" : "s", summary.overrun_ms);
}

cycle_statistics::cycle_statistics(uint32_t overrun_ms) : overrun_ms_(overrun_ms), bins_(BINS, 0) {}

void cycle_statistics::record(int64_t period_ns) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // 30,012,345 ns falls in bin 3001, which covers 30.01 ms up to 30.02 ms. The clamp keeps the
    // index valid: 600 ms goes to bin 49,999.
    const auto bin = static_cast<size_t>(std::clamp<int64_t>(period_ns / BIN_NS, 0, static_cast<int64_t>(BINS) - 1));
    ++bins_[bin];
    // min_ns_ starts at 0, which would beat every real period, so the first one is taken as it is.
    // This needs count_ before its increment.
    min_ns_ = count_ == 0 ? period_ns : std::min(min_ns_, period_ns);
    max_ns_ = std::max(max_ns_, period_ns);
    total_ns_ += static_cast<double>(period_ns);
    ++count_;
    // Widened before multiplying: 5000 ms in nanoseconds is beyond 32 bits. A period exactly at
    // the limit is no overrun.
    if (period_ns > static_cast<int64_t>(overrun_ms_) * 1'000'000) {
        ++overruns_;
    }
}

cycle_summary cycle_statistics::summary() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    cycle_summary summary;
    summary.overrun_ms = overrun_ms_;
    summary.cycles = count_;
    if (count_ == 0) {
        return summary;
    }
    summary.min_ms = static_cast<double>(min_ns_) / NS_PER_MS;
    summary.max_ms = static_cast<double>(max_ns_) / NS_PER_MS;
    summary.mean_ms = total_ns_ / static_cast<double>(count_) / NS_PER_MS;
    summary.overruns = overruns_;
    // The smallest bin edge with at least 99 % of the periods at or below it.
    const uint64_t wanted = (count_ * 99 + 99) / 100;
    // `wanted` is 99 % of the count rounded up: 149 of 150 periods.
    uint64_t seen = 0;
    for (size_t bin = 0; bin < BINS; ++bin) {
        seen += bins_[bin];
        if (seen >= wanted) {
            const double edge_ns = static_cast<double>((static_cast<int64_t>(bin) + 1) * BIN_NS);
            // The bin's upper edge can lie above the longest period, so the maximum caps it and
            // p99 never exceeds max.
            summary.p99_ms = std::min(edge_ns, static_cast<double>(max_ns_)) / NS_PER_MS;
            break;
        }
    }
    return summary;
}

}  // namespace vqboard
