// What the controller costs on the host's thread: a quiet cycle against a
// null host, and the start-up of a fresh instance. Figures only; nothing here
// passes or fails on time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>

#include "bench/bare_table.h"
#include "bench/timed_null_host.h"
#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"
#include "hostkit/null_host.h"

namespace {

void require_stopped(const hostkit::run_outcome& outcome, benchmark::State& state) {
    if (outcome.end != hostkit::run_end::stopped) {
        state.SkipWithError(outcome.describe().c_str());
    }
}

// Each iteration loads an instance and rides `cycles` quiet cycles; only the
// cycles are timed, so the figure is the steady cost of one cycle.
void quiet_cycle(benchmark::State& state) {
    const auto cycles = static_cast<uint64_t>(state.range(0));
    double total_ns = 0.0;
    uint64_t total_cycles = 0;
    for ([[maybe_unused]] const auto& _ : state) {
        vqbench::timed_null_host host(cycles);
        const hostkit::run_outcome outcome = hostkit::run_and_wait(host);
        require_stopped(outcome, state);
        const auto elapsed = std::chrono::duration<double>(host.cycles_time());
        state.SetIterationTime(elapsed.count());
        total_ns += elapsed.count() * 1e9;
        total_cycles += host.cycles();
    }
    state.counters["ns_per_cycle"] = total_ns / static_cast<double>(total_cycles);
    state.counters["cycles_per_s"] = static_cast<double>(total_cycles) / (total_ns * 1e-9);
}
BENCHMARK(quiet_cycle)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same on the bare table: the controller with nothing of the host kit in
// between, the plainest host there is.
void quiet_cycle_bare_table(benchmark::State& state) {
    const auto cycles = static_cast<uint64_t>(state.range(0));
    double total_ns = 0.0;
    uint64_t total_cycles = 0;
    for ([[maybe_unused]] const auto& _ : state) {
        require_stopped(hostkit::run_table(vqbench::bare_table::table(cycles, true)), state);
        const auto elapsed =
            std::chrono::duration<double>(vqbench::bare_table::run_end - vqbench::bare_table::first_cycle);
        state.SetIterationTime(elapsed.count());
        total_ns += elapsed.count() * 1e9;
        total_cycles += cycles;
    }
    state.counters["ns_per_cycle"] = total_ns / static_cast<double>(total_cycles);
    state.counters["cycles_per_s"] = static_cast<double>(total_cycles) / (total_ns * 1e-9);
}
BENCHMARK(quiet_cycle_bare_table)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

// Reading the library file, copying it to a memory file and loading it.
// The benchmark library calls every case with a mutable state.
// cppcheck-suppress constParameterCallback
void load_instance(benchmark::State& state) {
    const auto path = hostkit::default_library_path();
    for ([[maybe_unused]] const auto& _ : state) {
        hostkit::controller_library library(path);
        benchmark::DoNotOptimize(library.entry());
    }
}
BENCHMARK(load_instance)->Unit(benchmark::kMicrosecond);

// A fresh instance from load to the opening call of its first cycle: load,
// thread start, the splash, and the join once the cycle begins.
void start_to_first_cycle(benchmark::State& state) {
    for ([[maybe_unused]] const auto& _ : state) {
        hostkit::null_host host(0);
        require_stopped(hostkit::run_and_wait(host), state);
    }
}
BENCHMARK(start_to_first_cycle)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
