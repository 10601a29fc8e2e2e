// Rides a fresh controller instance for a number of quiet cycles on the bare
// table and prints what it took, as "key value" lines: the cycles and the peak
// stack of the controller's thread. callgrind runs this for the instructions
// of a quiet cycle; controller_benchmarks times the same table.
//
// Usage: bare_table_ride CYCLES
#include <fmt/core.h>

#include <cstdint>

#include "bench/bare_table.h"
#include "bench/count_argument.h"
#include "hostkit/controller_run.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fmt::print(stderr, "usage: {} CYCLES\n", argv[0]);
        return 2;
    }
    const uint64_t cycles = vqbench::count_argument(argv[1], "bare_table_ride CYCLES");
    const hostkit::run_outcome outcome = hostkit::run_table(vqbench::bare_table::table(cycles));
    if (outcome.end != hostkit::run_end::stopped) {
        fmt::print(stderr, "bare_table_ride: the run {}\n", outcome.describe());
        return 1;
    }
    fmt::print("cycles {}\n", vqbench::bare_table::cycles_begun);
    fmt::print("stack_peak_bytes {}\n", outcome.stack_peak_bytes);
    return 0;
}
