// A program the test starts, in a process group of its own so that it and
// whatever it starts (gpsfake starts gpsd) are stopped together, by that
// group's id, when the test ends, pass or fail. A guardian process kills the
// group too when the test process dies without ending it (a ctest timeout).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vqboard::testing {

struct child_options {
    std::string stdout_file;     // empty: /dev/null
    std::string stderr_file;     // empty: /dev/null
    std::optional<uid_t> user;   // run as this user (the test runs as root)
    int stdin_fd = -1;           // -1: /dev/null
};

class child_process {
public:
    explicit child_process(const std::vector<std::string>& arguments, const child_options& options = {});
    ~child_process();  // SIGTERM to the group, SIGKILL if it lingers
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    void signal(int number) const;
    // The exit status (128 + signal for a killed one), or nothing on timeout.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    [[nodiscard]] bool running();
    [[nodiscard]] pid_t pid() const { return pid_; }

private:
    void start_guardian();

    pid_t pid_ = -1;
    pid_t guardian_ = -1;
    int guardian_pipe_ = -1;  // the guardian's read end closes when this process dies
    std::optional<int> status_;
};

// The whole text of a file (empty when missing).
std::string file_text(const std::string& path);

}  // namespace vqboard::testing
