// Runs one controller instance against one host object.
//
// The controller's vq_main never returns, so a run ends from the host side:
// the host calls host::stop() inside a slot (after N cycles, at a virtual
// time), or another thread calls request_stop(). Either way the controller's
// thread leaves at its next host call and is joined; nothing is left running.
// A controller that crashes, stops calling the host, or calls a slot it must
// never call is reported in the outcome, not fatal to the calling program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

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
    uint64_t host_calls = 0;        // calls the controller made
    [[nodiscard]] std::string describe() const;
};

class controller_library;

struct run_options {
    std::filesystem::path library;  // empty: default_library_path()
    // An instance loaded before, to run again from its initial data instead of
    // loading a fresh one (`library` is then ignored). One run at a time.
    controller_library* instance = nullptr;
    // How long the controller may go without any host call before it is
    // declared hung. Time spent inside a host call never counts.
    std::chrono::milliseconds watchdog{10000};
};

class controller_run {
public:
    // Loads a fresh instance (or restores options.instance) and starts
    // vq_main on a thread of its own. Throws load_error when the library
    // cannot be loaded.
    explicit controller_run(host& device, const run_options& options = {});
    ~controller_run();  // requests a stop and waits
    controller_run(const controller_run&) = delete;
    controller_run& operator=(const controller_run&) = delete;

    // Asks the controller to stop at its next host call; safe from any thread.
    void request_stop();
    // Waits for the run to end and returns how it ended.
    run_outcome wait();

    struct state;

private:
    std::unique_ptr<state> state_;
};

// Loads, runs until the run ends, and returns the outcome.
run_outcome run_controller(host& device, const run_options& options = {});

}  // namespace hostkit
