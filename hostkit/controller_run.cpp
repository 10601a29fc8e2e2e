#include "hostkit/controller_run.h"

#include <pthread.h>
#include <atomic>
#include <csetjmp>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "hostkit/controller_library.h"
#include "hostkit/controller_thread.h"

namespace hostkit {

struct controller_run::run_state {
    host* device = nullptr;
    slot_binding::run_link* link = nullptr;  // in the controller thread's storage, while it runs
    std::exception_ptr host_exception;
    uint32_t first_signals = 0;  // what the link starts with
    controller_library* library = nullptr;
    host_io table{};
    bool bare = false;  // the caller's own table: no watchdog
    // Painted below the call of vq_main in a table run, to find its deepest use.
    const volatile uint8_t* stack_floor = nullptr;
    const volatile uint8_t* stack_top = nullptr;
    std::chrono::milliseconds watchdog{};

    sigjmp_buf exit_point{};
    run_outcome outcome;

    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;  // the thread is done with this run; set under the mutex
    bool waited = false;
    pthread_t thread{};     // the instance's controller_thread
    // Last, so a fresh load's thread is joined before the rest goes.
    std::unique_ptr<controller_library> owned_library;
};

namespace slot_binding {
constinit thread_local run_link this_thread_run [[gnu::tls_model("local-exec")]];
}  // namespace slot_binding

namespace {

using run_state = controller_run::run_state;
using slot_binding::this_thread_run;

// The run whose controller executes on this thread, or null.
run_state* active_run() { return static_cast<run_state*>(this_thread_run.state); }
run_state& active_state() { return *active_run(); }

constexpr int WATCHDOG_SIGNAL = SIGUSR2;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

struct sigaction previous_actions[NSIG];

int jump_code(run_end end) { return static_cast<int>(end) + 1; }

[[noreturn]] void leave_controller(run_end end) { siglongjmp(active_state().exit_point, jump_code(end)); }

void on_signal(int number, siginfo_t* info, void* context) {
    if (active_run() != nullptr) {
        run_state& run = active_state();
        run.outcome.signal = number;
        siglongjmp(run.exit_point, jump_code(number == WATCHDOG_SIGNAL ? run_end::hung : run_end::crashed));
    }
    // The watchdog's signal for a run that ended as it was sent: its thread
    // now waits for the next run, and nothing is left to take off it.
    if (number == WATCHDOG_SIGNAL && on_controller_thread()) {
        return;
    }
    // Not a controller thread: behave as if we were never installed.
    const struct sigaction& previous = previous_actions[number];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
        previous.sa_sigaction(number, info, context);
    } else if (previous.sa_handler != SIG_IGN && previous.sa_handler != SIG_DFL) {
        previous.sa_handler(number);
    } else {
        (void)std::signal(number, previous.sa_handler);
        (void)std::raise(number);
    }
}

void install_signal_handlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = on_signal;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int number : FATAL_SIGNALS) {
            sigaction(number, &action, &previous_actions[number]);
        }
        sigaction(WATCHDOG_SIGNAL, &action, &previous_actions[WATCHDOG_SIGNAL]);
    });
}

template <int Index>
void slot_never_called() {
    active_state().outcome.unused_slot_index = Index;
    leave_controller(run_end::unused_slot);
}

constexpr size_t PAINTED_STACK_SIZE = size_t{64} * 1024;
constexpr uint8_t STACK_PAINT = 0xA5;

// Fills the stack below the caller's frame with STACK_PAINT. The caller's
// next call, of vq_main, starts from the same stack pointer: the top kept.
__attribute__((noinline)) void paint_stack_below(run_state* run) {
    volatile uint8_t area[PAINTED_STACK_SIZE];
    for (size_t i = 0; i < PAINTED_STACK_SIZE; ++i) {
        area[i] = STACK_PAINT;
    }
    run->stack_floor = area;
    run->stack_top = static_cast<const volatile uint8_t*>(__builtin_dwarf_cfa());  // the caller's stack pointer
}

// Bytes from the caller's stack pointer down to the lowest painted byte written.
uint64_t painted_stack_used(const run_state& run) {
    const volatile uint8_t* lowest = run.stack_floor;
    while (lowest < run.stack_top && *lowest == STACK_PAINT) {
        ++lowest;
    }
    return static_cast<uint64_t>(run.stack_top - lowest);
}

// One run, on the instance's controller_thread.
void run_controller(void* argument) {
    run_state* run = static_cast<run_state*>(argument);
    slot_binding::run_link& link = this_thread_run;
    link.device = run->device;
    link.calls = 0;
    link.in_host_call.store(false, std::memory_order_relaxed);
    link.state = run;
    {
        const std::lock_guard<std::mutex> lock(run->mutex);
        link.signals_word().store(run->first_signals, std::memory_order_relaxed);
        run->link = &link;
    }
    if (run->bare) {
        paint_stack_below(run);
    }
    const int code = sigsetjmp(run->exit_point, 1);
    if (code == 0) {
        run->library->entry()(run->table);
        run->outcome.end = run_end::returned;
    } else {
        run->outcome.end = static_cast<run_end>(code - 1);
    }
    // Out of the controller: from here a signal has no run to leave.
    link.state = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    run->outcome.host_calls = link.calls;
    run->outcome.host_exception = run->host_exception;
    const std::lock_guard<std::mutex> lock(run->mutex);
    link.device = nullptr;
    link.signals_word().store(0, std::memory_order_relaxed);
    run->link = nullptr;
    run->finished = true;
    run->finished_signal.notify_all();
}

}  // namespace

namespace slot_binding {

void answer_signals() {
    const uint32_t signals = this_thread_run.signals_word().load(std::memory_order_relaxed);
    if ((signals & STOP) != 0) {
        leave_controller(run_end::stopped);
    }
    if ((signals & WATCHDOG) != 0) {
        this_thread_run.signals_word().fetch_and(~WATCHDOG, std::memory_order_relaxed);
    }
}

void keep_current_exception() { active_state().host_exception = std::current_exception(); }

void leave_after_exception() { leave_controller(run_end::host_error); }

host_io_unused_slot never_called(int index) {
    switch (index) {
        case 4: return slot_never_called<4>;
        case 8: return slot_never_called<8>;
        case 9: return slot_never_called<9>;
        case 11: return slot_never_called<11>;
        case 12: return slot_never_called<12>;
        case 13: return slot_never_called<13>;
        case 14: return slot_never_called<14>;
        case 17: return slot_never_called<17>;
        default: return slot_never_called<18>;
    }
}

}  // namespace slot_binding

void host::stop() {
    stop_requested_ = true;
    if (this_thread_run.device != nullptr) {
        this_thread_run.signals_word().fetch_or(slot_binding::STOP, std::memory_order_relaxed);
    }
}

const char* run_end_name(run_end end) {
    switch (end) {
        case run_end::stopped: return "stopped";
        case run_end::crashed: return "crashed";
        case run_end::hung: return "hung";
        case run_end::host_error: return "host error";
        case run_end::unused_slot: return "called an unused slot";
        case run_end::returned: return "returned from vq_main";
    }
    return "unknown";
}

std::string run_outcome::describe() const {
    std::string text = run_end_name(end);
    if (end == run_end::crashed) {
        text += std::string(" (signal ") + std::to_string(signal) + ", " + strsignal(signal) + ")";
    } else if (end == run_end::unused_slot) {
        text += ' ';  // not " " + std::string: GCC 12 at -O3 warns falsely (-Wrestrict) on that operator+
        text += std::to_string(unused_slot_index);
    } else if (end == run_end::host_error && host_exception) {
        try {
            std::rethrow_exception(host_exception);
        } catch (const std::exception& e) {
            text += std::string(": ") + e.what();
        } catch (...) {
            text += ": unknown exception";
        }
    }
    text += " after " + std::to_string(host_calls) + " host calls";
    return text;
}

controller_run::controller_run(host* device, const host_io& table, const run_options& options)
    : state_(std::make_unique<run_state>()) {
    install_signal_handlers();
    state_->device = device;
    state_->table = table;
    state_->bare = device == nullptr;
    state_->watchdog = options.watchdog;
    // The watchdog's first question is asked at once: a controller that
    // never calls the host is hung after one period.
    state_->first_signals =
        slot_binding::WATCHDOG | (device != nullptr && device->stop_requested() ? slot_binding::STOP : 0U);
    if (options.instance != nullptr) {
        options.instance->restore_initial_data();
        state_->library = options.instance;
    } else {
        state_->owned_library = std::make_unique<controller_library>(
            options.library.empty() ? default_library_path() : options.library);
        state_->library = state_->owned_library.get();
    }
    controller_thread& thread = state_->library->thread();
    thread.start(run_controller, state_.get());
    state_->thread = thread.native_handle();
}

controller_run::~controller_run() {
    if (!state_->waited) {
        request_stop();
        wait();
    }
}

void controller_run::request_stop() {
    run_state& run = *state_;
    const std::lock_guard<std::mutex> lock(run.mutex);
    if (run.link != nullptr) {
        run.link->signals_word().fetch_or(slot_binding::STOP, std::memory_order_relaxed);
    } else {
        run.first_signals |= slot_binding::STOP;  // the thread has not started yet
    }
}

// Each watchdog period the run is asked whether it made a host call since the
// last question; a controller that has not, and is not inside a host call
// (time there never counts), is hung and taken off its thread by a signal.
run_outcome controller_run::wait() {
    run_state& run = *state_;
    if (run.waited) {
        return run.outcome;
    }
    std::unique_lock<std::mutex> lock(run.mutex);
    bool kicked = false;
    while (!run.finished) {
        if (run.finished_signal.wait_for(lock, run.watchdog, [&] { return run.finished; })) {
            break;
        }
        if (run.bare || kicked || run.link == nullptr) {
            continue;
        }
        const uint32_t signals = run.link->signals_word().load(std::memory_order_relaxed);
        if ((signals & slot_binding::WATCHDOG) == 0) {
            run.link->signals_word().fetch_or(slot_binding::WATCHDOG, std::memory_order_relaxed);
        } else if (!run.link->in_host_call.load(std::memory_order_relaxed)) {
            pthread_kill(run.thread, WATCHDOG_SIGNAL);
            kicked = true;
        }
    }
    run.waited = true;
    return run.outcome;
}

run_outcome run_table(const host_io& table, const run_options& options) {
    controller_run run(nullptr, table, options);
    return run.wait();
}

void end_table_run() {
    // Measured here, from a slot, before leaving touches the stack below it.
    active_state().outcome.stack_peak_bytes = painted_stack_used(active_state());
    leave_controller(run_end::stopped);
}

bool stop_requested_on_this_thread() {
    return (this_thread_run.signals_word().load(std::memory_order_relaxed) & slot_binding::STOP) != 0;
}

}  // namespace hostkit
