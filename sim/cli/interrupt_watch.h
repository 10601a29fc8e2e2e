// Ctrl-C during a ride ends the ride, not the program: the controller stops
// at its next host call and the summary of the ride so far is still printed.
// While an interrupt_watch lives, SIGINT is turned into a call of `on_interrupt`
// on a thread of its own (a signal handler may only write to a pipe).
#pragma once

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

namespace vqsim {

class interrupt_watch {
public:
    explicit interrupt_watch(std::function<void()> on_interrupt);
    ~interrupt_watch();
    interrupt_watch(const interrupt_watch&) = delete;
    interrupt_watch& operator=(const interrupt_watch&) = delete;

    [[nodiscard]] bool interrupted() const { return interrupted_.load(); }

private:
    std::function<void()> on_interrupt_;
    std::atomic<bool> interrupted_{false};
    struct sigaction previous_ {};
    std::thread watcher_;
};

}  // namespace vqsim
