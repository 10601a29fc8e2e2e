#include "hostkit/controller_run.h"

#include <pthread.h>
#include <csetjmp>
#include <csignal>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

#include "hostkit/controller_library.h"

namespace hostkit {

struct controller_run::state {
    host* device = nullptr;
    const host_io* table = nullptr;  // a bare table, in place of device's slots
    // Painted below the call of vq_main in a table run, to find its deepest use.
    const volatile uint8_t* stack_floor = nullptr;
    const volatile uint8_t* stack_top = nullptr;
    std::unique_ptr<controller_library> owned_library;
    controller_library* library = nullptr;
    std::chrono::milliseconds watchdog{};

    // Written by the controller's thread, read by the watchdog.
    std::atomic<uint64_t> calls{0};
    std::atomic<bool> in_host_call{false};
    std::atomic<bool> stop_requested{false};

    sigjmp_buf exit_point{};
    std::vector<char> signal_stack;
    run_outcome outcome;

    std::mutex mutex;
    std::condition_variable finished_signal;
    bool finished = false;
    bool joined = false;
    std::thread thread;
};

namespace {

using run_state = controller_run::state;

// The run whose controller is executing on this thread. Slots carry no
// context pointer, so this is how a call finds its host object.
thread_local run_state* active_run = nullptr;

constexpr int WATCHDOG_SIGNAL = SIGUSR2;
constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t SIGNAL_STACK_SIZE = size_t{64} * 1024;

struct sigaction previous_actions[NSIG];

int jump_code(run_end end) { return static_cast<int>(end) + 1; }

[[noreturn]] void leave_controller(run_end end) { siglongjmp(active_run->exit_point, jump_code(end)); }

void on_signal(int number, siginfo_t* info, void* context) {
    if (active_run != nullptr) {
        active_run->outcome.signal = number;
        siglongjmp(active_run->exit_point, jump_code(number == WATCHDOG_SIGNAL ? run_end::hung : run_end::crashed));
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

void end_host_call(run_state& run, bool failed) {
    run.in_host_call.store(false, std::memory_order_relaxed);
    if (failed) {
        leave_controller(run_end::host_error);
    }
    if (run.device->stop_requested() || run.stop_requested.load(std::memory_order_relaxed)) {
        leave_controller(run_end::stopped);
    }
}

// Every slot goes through here: count the call, forward it to the host
// object, and leave the controller if the call asked to stop or threw.
template <class Forward>
auto dispatch(Forward forward) {
    run_state& run = *active_run;
    run.calls.store(run.calls.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    run.in_host_call.store(true, std::memory_order_relaxed);
    bool failed = false;
    if constexpr (std::is_void_v<decltype(forward(*run.device))>) {
        try {
            forward(*run.device);
        } catch (...) {
            run.outcome.host_exception = std::current_exception();
            failed = true;
        }
        end_host_call(run, failed);
    } else {
        decltype(forward(*run.device)) result{};
        try {
            result = forward(*run.device);
        } catch (...) {
            run.outcome.host_exception = std::current_exception();
            failed = true;
        }
        end_host_call(run, failed);
        return result;
    }
}

extern "C" {
void slot_write_pin(int32_t port, int32_t pin, uint8_t level) {
    dispatch([=](host& h) { h.write_pin(port, pin, level); });
}
uint8_t slot_read_pin(int32_t port, int32_t pin) {
    return dispatch([=](host& h) { return h.read_pin(port, pin); });
}
uint32_t slot_read_analog(int32_t port, int32_t channel) {
    return dispatch([=](host& h) { return h.read_analog(port, channel); });
}
void slot_write_analog(int32_t port, int32_t channel, uint32_t value) {
    dispatch([=](host& h) { h.write_analog(port, channel, value); });
}
void slot_put_byte_a(int32_t channel, uint8_t byte) {
    dispatch([=](host& h) { h.put_byte_a(channel, byte); });
}
uint8_t slot_get_byte_b(int32_t channel) {
    return dispatch([=](host& h) { return h.get_byte_b(channel); });
}
void slot_put_byte_b(int32_t channel, uint8_t byte) {
    dispatch([=](host& h) { h.put_byte_b(channel, byte); });
}
uint32_t slot_now_ms() {
    return dispatch([](host& h) { return h.now_ms(); });
}
void slot_wait_ms(uint32_t count) {
    dispatch([=](host& h) { h.wait_ms(count); });
}
void slot_wait_short(uint32_t count) {
    dispatch([=](host& h) { h.wait_short(count); });
}
}

template <int Index>
void slot_never_called() {
    active_run->outcome.unused_slot_index = Index;
    leave_controller(run_end::unused_slot);
}

host_io bound_table() {
    host_io io{};
    io.write_pin = slot_write_pin;
    io.read_pin = slot_read_pin;
    io.read_analog = slot_read_analog;
    io.write_analog = slot_write_analog;
    io.unused_4 = slot_never_called<4>;
    io.put_byte_a = slot_put_byte_a;
    io.get_byte_b = slot_get_byte_b;
    io.put_byte_b = slot_put_byte_b;
    io.unused_8 = slot_never_called<8>;
    io.unused_9 = slot_never_called<9>;
    io.now_ms = slot_now_ms;
    io.unused_11 = slot_never_called<11>;
    io.unused_12 = slot_never_called<12>;
    io.unused_13 = slot_never_called<13>;
    io.unused_14 = slot_never_called<14>;
    io.wait_ms = slot_wait_ms;
    io.wait_short = slot_wait_short;
    io.unused_17 = slot_never_called<17>;
    io.unused_18 = slot_never_called<18>;
    return io;
}

void use_signal_stack(std::vector<char>* stack) {
    stack_t alternate{};
    if (stack == nullptr) {
        alternate.ss_flags = SS_DISABLE;
    } else {
        alternate.ss_sp = stack->data();
        alternate.ss_size = stack->size();
    }
    sigaltstack(&alternate, nullptr);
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

void controller_thread(run_state* run) {
    active_run = run;
    use_signal_stack(&run->signal_stack);
    if (run->table != nullptr) {
        paint_stack_below(run);
    }
    const int code = sigsetjmp(run->exit_point, 1);
    if (code == 0) {
        run->library->entry()(run->table != nullptr ? *run->table : bound_table());
        run->outcome.end = run_end::returned;
    } else {
        run->outcome.end = static_cast<run_end>(code - 1);
    }
    use_signal_stack(nullptr);
    active_run = nullptr;
    run->outcome.host_calls = run->calls.load(std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock(run->mutex);
    run->finished = true;
    run->finished_signal.notify_all();
}

}  // namespace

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

controller_run::controller_run(host& device, const run_options& options) : controller_run(nullptr, &device, options) {}

controller_run::controller_run(const host_io& table, const run_options& options)
    : controller_run(&table, nullptr, options) {}

controller_run::controller_run(const host_io* table, host* device, const run_options& options)
    : state_(std::make_unique<state>()) {
    install_signal_handlers();
    state_->device = device;
    state_->table = table;
    state_->watchdog = options.watchdog;
    if (options.instance != nullptr) {
        options.instance->restore_initial_data();
        state_->library = options.instance;
    } else {
        state_->owned_library = std::make_unique<controller_library>(
            options.library.empty() ? default_library_path() : options.library);
        state_->library = state_->owned_library.get();
    }
    state_->signal_stack.resize(SIGNAL_STACK_SIZE);
    state_->thread = std::thread(controller_thread, state_.get());
}

controller_run::~controller_run() {
    if (!state_->joined) {
        request_stop();
        wait();
    }
}

void controller_run::request_stop() { state_->stop_requested.store(true, std::memory_order_relaxed); }

run_outcome controller_run::wait() {
    state& run = *state_;
    if (run.joined) {
        return run.outcome;
    }
    std::unique_lock<std::mutex> lock(run.mutex);
    uint64_t calls_seen = run.calls.load(std::memory_order_relaxed);
    bool kicked = false;
    while (!run.finished) {
        if (run.finished_signal.wait_for(lock, run.watchdog, [&] { return run.finished; })) {
            break;
        }
        const uint64_t calls_now = run.calls.load(std::memory_order_relaxed);
        const bool alive = calls_now != calls_seen || run.in_host_call.load(std::memory_order_relaxed) ||
                           run.table != nullptr;
        calls_seen = calls_now;
        if (!alive && !kicked) {
            pthread_kill(run.thread.native_handle(), WATCHDOG_SIGNAL);
            kicked = true;
        }
    }
    lock.unlock();
    run.thread.join();
    run.joined = true;
    return run.outcome;
}

run_outcome run_controller(host& device, const run_options& options) {
    controller_run run(device, options);
    return run.wait();
}

run_outcome run_table(const host_io& table, const run_options& options) {
    controller_run run(table, options);
    return run.wait();
}

void end_table_run() {
    // Measured here, from a slot, before leaving touches the stack below it.
    active_run->outcome.stack_peak_bytes = painted_stack_used(*active_run);
    leave_controller(run_end::stopped);
}

}  // namespace hostkit
