// Rides a fresh controller instance for a number of quiet cycles against the
// null host and prints what it took, as "key value" lines. The whole-process
// measurements (callgrind, the simulator's ratios) run this.
//
// Usage: null_host_ride CYCLES
#include <fmt/core.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>

#include "bench/count_argument.h"
#include "bench/timed_null_host.h"
#include "hostkit/controller_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: {} CYCLES\n", argv[0]);
        return 2;
    }
    const uint64_t cycles = vqbench::count_argument(argv[1], "null_host_ride CYCLES");
    vqbench::timed_null_host host(cycles);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host);
    if (outcome.end != hostkit::run_end::stopped) {
        fmt::print(stderr, "null_host_ride: the run {}\n", outcome.describe());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(host.cycles_time()).count();
    fmt::print("cycles {}\n", host.cycles());
    fmt::print("host_calls {}\n", outcome.host_calls);
    fmt::print("cycles_seconds {:.6f}\n", seconds);
    fmt::print("cycles_per_second {:.0f}\n", static_cast<double>(host.cycles()) / seconds);
    return 0;
}
