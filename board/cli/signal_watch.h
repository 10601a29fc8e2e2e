// The signals vq-board answers, taken on a thread of its own with
// sigtimedwait: SIGUSR1 asks for the statistics; SIGTERM, SIGINT and SIGHUP
// (or the end of --seconds) ask for a stop. Construct it before any other
// thread, so that every thread leaves these signals to it.
#pragma once

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace vqboard {

class signal_watch {
public:
    signal_watch();
    ~signal_watch() { finish(); }
    signal_watch(const signal_watch&) = delete;
    signal_watch& operator=(const signal_watch&) = delete;

    // Starts watching; `stop` runs once, on the first stop signal or after `seconds` (0: never).
    void start(double seconds, std::function<void()> on_statistics, std::function<void()> on_stop);
    // Stops watching; from here on the callbacks are not called.
    void finish();
    // The signal that asked for the stop, -1 for the end of --seconds, 0 for none.
    [[nodiscard]] int stop_signal() const { return stop_signal_.load(); }

private:
    sigset_t signals_{};
    std::atomic<bool> finished_{false};
    std::atomic<int> stop_signal_{0};
    std::thread thread_;
};

// "SIGTERM", for a signal signal_watch stops on.
const char* stop_signal_name(int number);

}  // namespace vqboard
