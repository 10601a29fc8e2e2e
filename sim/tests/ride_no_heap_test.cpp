// Once a ride is under way, a cycle touches the heap no more: samples,
// events, the log and the expectations reuse what they allocated early.
// The allocator is interposed for the whole program and counts the calls
// made on the controller's thread while counting is on.
#include <gtest/gtest.h>

#include "tests/support/heap_counter.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "hostkit/controller_library.h"
#include "sim/console/event_log.h"
#include "sim/ride/ride_session.h"
#include "sim/scenario/scenario_file.h"


namespace {

using namespace vqsim;

// Counts from cycle `from` to cycle `to`, on the controller's thread.
class heap_watch final : public ride_observer {
public:
    heap_watch(uint64_t from, uint64_t to) : from_(from), to_(to) {}
    void on_cycle(const cycle_sample& sample) override {
        if (sample.cycle == from_) {
            heap_counter::calls = 0;
            heap_counter::counting = true;
        } else if (sample.cycle == to_) {
            heap_counter::counting = false;
            seen = heap_counter::calls;
            cycles = to_ - from_;
        }
    }
    size_t seen = 0;
    uint64_t cycles = 0;

private:
    uint64_t from_, to_;
};

// Presses, refusals, lock changes, zone changes, faults beginning and
// ending, the alert, and a display change every few cycles.
constexpr const char* BUSY_RIDE = R"(
end = 200
[button]
presses = [{at = 4}, {at = 30}, {at = 60, hold = 2}, {at = 100}]
[throttle]
timeline = [[0, 0], [5, 0], [6, 1], [50, 1], [55, 0], [70, 0], [71, 1]]
faults = [{kind = "over-range", from = 80, to = 90}]
[battery]
drain_pct_per_min = 6
[position]
route = [[38.8865, -77.0320], [38.8865, -77.0345], [38.8900, -77.0345], [38.8950, -77.0345]]
faults = [{kind = "noise", from = 20, to = 40}, {kind = "nan", from = 120, to = 125}]
[[expect]]
between = [10, 190]
speed_at_most = 10.0
[[expect]]
at = 150
display = "Battery"
[[expect]]
alert = "once"
)";

TEST(RideNoHeap, ACycleUnderWayAllocatesNothing) {
    const scenario ride = read_scenario_text(BUSY_RIDE, "busy.toml");
    std::FILE* sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    event_log log(sink, log_detail::all, false);
    heap_watch watch(200, 6000);
    ride_session session(ride);
    session.observe(log);
    session.observe(watch);
    const ride_outcome outcome = session.ride();
    std::fclose(sink);
    ASSERT_EQ(outcome.run.end, hostkit::run_end::stopped) << outcome.run.describe();
    ASSERT_EQ(watch.cycles, 5800U) << "the ride was shorter than the window watched";
    EXPECT_GT(outcome.summary.refusals, 0);
    EXPECT_GE(outcome.summary.alert_time_s, 0.0);
    EXPECT_EQ(watch.seen, 0U);
}

}  // namespace
