/*
 * Runs tasks one after another on a single thread that the first start() creates. start() leaves a
 * body and its argument under the mutex; loop() takes them out, runs the body and waits again. The
 * destructor raises a flag that loop() obeys only when no task is pending, so one already handed
 * over still runs before the join.
 */
#include "hostkit/controller_thread.h"

#include <csignal>
#include <utility>

namespace hostkit {

namespace {

constexpr size_t SIGNAL_STACK_SIZE = size_t{64} * 1024;

constinit thread_local bool runs_controllers = false;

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

}  // namespace

controller_thread::controller_thread() : signal_stack_(SIGNAL_STACK_SIZE) {}

controller_thread::~controller_thread() {
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void controller_thread::start(task body, void* argument) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        body_ = body;
        argument_ = argument;
    }
    // The first task starts the thread, which finds it waiting: no hand-over
    // for a fresh load's one run.
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { loop(); });
    } else {
        wake_.notify_one();
    }
}

void controller_thread::loop() {
    runs_controllers = true;
    // sigaltstack() affects only the calling thread, so this has to run here and not in the
    // constructor.
    use_signal_stack(&signal_stack_);
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return ending_ || body_ != nullptr; });
        if (body_ == nullptr) {
            break;
        }
        const task body = std::exchange(body_, nullptr);
        void* const argument = std::exchange(argument_, nullptr);
        // A body can report its end before it returns, so the next start() may come while it is
        // still running. With the mutex free that start() does not block, and the wait's predicate
        // finds the task even if its notify came too early.
        lock.unlock();
        body(argument);
        lock.lock();
    }
    use_signal_stack(nullptr);
}

bool on_controller_thread() { return runs_controllers; }

}  // namespace hostkit
