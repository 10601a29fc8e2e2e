/*
 * Passes SIGINT from the handler to a waiting thread through a pipe, where byte 1 means interrupt
 * and byte 0 means finish. The pipe is shared by the whole file, so only one watch may live at a
 * time.
 */
#include "sim/cli/interrupt_watch.h"

#include <unistd.h>

namespace vqsim {

namespace {
int pipe_ends[2] = {-1, -1};

void on_signal(int /*number*/) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &byte, 1);
}
}  // namespace

interrupt_watch::interrupt_watch(std::function<void()> on_interrupt) : on_interrupt_(std::move(on_interrupt)) {
    if (pipe(pipe_ends) != 0) {
        return;  // no watch: Ctrl-C ends the program as usual
    }
    watcher_ = std::thread([this] {
        char byte = 0;
        if (read(pipe_ends[0], &byte, 1) == 1 && byte == 1) {
            interrupted_.store(true);
            on_interrupt_();
        }
    });
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previous_);
}

interrupt_watch::~interrupt_watch() {
    if (!watcher_.joinable()) {
        return;
    }
    // The old handler must return before the pipe closes, or a late signal would write to a closed
    // descriptor.
    sigaction(SIGINT, &previous_, nullptr);
    const char done = 0;
    [[maybe_unused]] const ssize_t written = write(pipe_ends[1], &done, 1);
    watcher_.join();
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

}  // namespace vqsim
