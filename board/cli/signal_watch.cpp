/*
 * Blocks the signals in the constructing thread, whose mask later threads inherit, so they stay
 * pending until the watch thread collects them. That thread wakes at least every 50 ms to look at
 * finished_ and the deadline, and ends after its one stop callback. finish() joins it, which is
 * why no callback can follow.
 */
#include "board/cli/signal_watch.h"

#include <pthread.h>

#include <csignal>
#include <ctime>

#include "board/host/board_clock.h"

namespace vqboard {

namespace {
constexpr timespec TICK{0, 50'000'000};  // how often the deadline and the end are looked at
}

signal_watch::signal_watch() {
    sigemptyset(&signals_);
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        sigaddset(&signals_, number);
    }
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
    // A FIFO's reader leaving is a write error to report, not the end of the program.
    (void)std::signal(SIGPIPE, SIG_IGN);
}

void signal_watch::finish() {
    finished_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
}

void signal_watch::start(double seconds, std::function<void()> on_statistics, std::function<void()> on_stop) {
    // With 1.5 seconds the deadline is 1500 ms from now; INT64_MAX is never reached.
    const int64_t end_ms = seconds > 0.0 ? monotonic_ms() + static_cast<int64_t>(seconds * 1000.0) : INT64_MAX;
    thread_ = std::thread([this, end_ms, statistics = std::move(on_statistics), stop = std::move(on_stop)] {
        while (!finished_.load()) {
            const int number = sigtimedwait(&signals_, nullptr, &TICK);
            if (number == SIGUSR1) {
                statistics();
            } else if (number > 0 || monotonic_ms() >= end_ms) {
                // Stored before the callback, so the cause is known once the run ends.
                stop_signal_ = number > 0 ? number : -1;
                stop();
                return;
            }
        }
    });
}

const char* stop_signal_name(int number) {
    switch (number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

}  // namespace vqboard
