// Runs one controller instance against one host object.
//
// The controller's vq_main never returns, so a run ends from the host side:
// the host calls host::stop() inside a slot (after N cycles, at a virtual
// time), or another thread calls request_stop(). Either way the controller
// leaves its thread at its next host call, and wait() returns once the thread
// is done with the run. The thread is the instance's own and waits there for
// its next run (controller_thread.h); a fresh load's ends with the run.
// A controller that crashes, stops calling the host, or calls a slot it must
// never call is reported in the outcome, not fatal to the calling program.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "host/host_io.h"
#include "hostkit/bound_slots.h"
#include "hostkit/host.h"

namespace hostkit {

enum class run_end : uint8_t {
    stopped,         // the host or request_stop() ended it
    crashed,         // a fatal signal on the controller's thread
    hung,            // no host call for longer than the watchdog allows
    host_error,      // a host slot threw; the exception is kept
    unused_slot,     // the controller called a slot it must never call
    returned,        // vq_main returned, which it never should
};

const char* run_end_name(run_end end);

struct run_outcome {
    run_end end = run_end::stopped;
    int signal = 0;                 // for crashed
    int unused_slot_index = -1;     // for unused_slot
    std::exception_ptr host_exception;
    uint64_t host_calls = 0;        // calls that reached the host
    // For a run of a bare table: the deepest the controller's thread went
    // below the call of vq_main, the table's slots included.
    uint64_t stack_peak_bytes = 0;
    [[nodiscard]] std::string describe() const;
};

class controller_library;

struct run_options {
    std::filesystem::path library;  // empty: default_library_path()
    // An instance loaded before, to run again from its initial data instead of
    // loading a fresh one (`library` is then ignored). One run at a time; all
    // of them on the instance's one thread, started by the first.
    controller_library* instance = nullptr;
    // How long the controller may go without any host call before it is
    // declared hung. Time spent inside a host call never counts.
    std::chrono::milliseconds watchdog{10000};
};

class controller_run {
public:
    // Loads a fresh instance (or restores options.instance) and starts
    // vq_main on the instance's thread, with the slots bound to `device`'s
    // member functions. Throws load_error when the library cannot be loaded.
    template <std::derived_from<host> Host>
    explicit controller_run(Host& device, const run_options& options = {})
        : controller_run(&device, slot_binding::table_for<Host>(), options) {}
    ~controller_run();  // requests a stop and waits
    controller_run(const controller_run&) = delete;
    controller_run& operator=(const controller_run&) = delete;

    // Asks the controller to stop at its next host call; safe from any thread.
    void request_stop();
    // Waits for the run to end and returns how it ended.
    run_outcome wait();

    struct run_state;

private:
    friend run_outcome run_table(const host_io& table, const run_options& options);
    // `device` null: `table` is the caller's own, called with nothing in between.
    controller_run(host* device, const host_io& table, const run_options& options);

    std::unique_ptr<run_state> state_;
};

// Loads, runs until the run ends, and returns the outcome.
template <std::derived_from<host> Host>
run_outcome run_and_wait(Host& device, const run_options& options = {}) {
    controller_run run(device, options);
    return run.wait();
}

// The plainest host: a table of the caller's own slots, called by the
// controller with nothing of the host kit in between, to measure the
// controller alone. The slots end the run with end_table_run(); the watchdog
// does not watch them (they report no calls) and the outcome's host_calls is 0.
// Loads (or restores options.instance), runs and returns the outcome, with
// the peak stack of the controller's thread.
run_outcome run_table(const host_io& table, const run_options& options = {});

// Ends a run_table run from inside one of its slots; the controller never
// sees the slot return.
[[noreturn]] void end_table_run();

// True inside a slot of a run that will end when the call returns.
bool stop_requested_on_this_thread();

}  // namespace hostkit
