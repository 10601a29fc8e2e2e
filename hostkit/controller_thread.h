// The thread an instance's runs take turns on, one run after another.
//
// A thread made and ended for every run costs each run more than its own
// time: at its end the C library gives the stack's pages back (madvise) or
// unmaps the stack, and either flushes the TLB of every core the process
// is running on, so many instances running side by side slow each other
// down. One long-lived thread per instance avoids that. It is started by the
// instance's first run, from the thread that starts that run, and inherits
// that thread's scheduling, CPU affinity, signal mask and floating-point
// environment, as a thread made for the run would.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace hostkit {

class controller_thread {
public:
    using task = void (*)(void*);

    // The thread itself starts with the first task.
    controller_thread();
    // Ends the thread and joins it. No task may be running.
    ~controller_thread();
    controller_thread(const controller_thread&) = delete;
    controller_thread& operator=(const controller_thread&) = delete;

    // Hands the thread a task and returns at once; the thread takes it when
    // the one before has returned. One task at a time: the caller knows from
    // the task itself when it has ended.
    void start(task body, void* argument);

    // Valid from the first start() on.
    [[nodiscard]] pthread_t native_handle() { return thread_.native_handle(); }

private:
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    task body_ = nullptr;
    void* argument_ = nullptr;
    bool ending_ = false;
    // Where the run's signal handler runs, so a controller that overflows its
    // stack is still reported: set up once for the thread's life.
    std::vector<char> signal_stack_;
    std::thread thread_;
};

// True on a controller_thread, between tasks as well as inside one.
bool on_controller_thread();

}  // namespace hostkit
