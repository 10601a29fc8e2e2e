#include "board/tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vqboard::testing {

namespace {

void redirect(int target, const std::string& file) {
    const int fd = file.empty() ? open("/dev/null", O_WRONLY) : open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        dup2(fd, target);
        close(fd);
    }
}

}  // namespace

child_process::child_process(const std::vector<std::string>& arguments, const child_options& options) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("cannot fork");
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        redirect(STDOUT_FILENO, options.stdout_file);
        if (!options.stderr_file.empty() && options.stderr_file == options.stdout_file) {
            dup2(STDOUT_FILENO, STDERR_FILENO);
        } else {
            redirect(STDERR_FILENO, options.stderr_file);
        }
        if (options.stdin_fd >= 0) {
            dup2(options.stdin_fd, STDIN_FILENO);
        } else {
            const int null_input = open("/dev/null", O_RDONLY);
            dup2(null_input, STDIN_FILENO);
        }
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (options.user && (setgid(*options.user) != 0 || setuid(*options.user) != 0)) {
            _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    setpgid(pid_, pid_);  // also from here, so the group exists before any signal
    start_guardian();
}

// The guardian is a shell reading a pipe only this process writes to: the
// read ends once the destructor closes the pipe or this process dies however
// it dies (a ctest timeout), and the shell then kills the child's group. It
// has a session of its own, so a kill of the test's group leaves it to do that.
void child_process::start_guardian() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make the guardian's pipe");
    }
    const std::string group = std::to_string(pid_);
    guardian_ = fork();
    if (guardian_ < 0) {
        close(ends[0]);
        close(ends[1]);
        throw std::runtime_error("cannot fork the guardian");
    }
    if (guardian_ == 0) {
        setsid();
        dup2(ends[0], STDIN_FILENO);
        const int null_output = open("/dev/null", O_WRONLY);
        dup2(null_output, STDOUT_FILENO);
        dup2(null_output, STDERR_FILENO);
        execl("/bin/sh", "sh", "-c", "read line; kill -KILL \"-$1\"", "guardian", group.c_str(),
              static_cast<char*>(nullptr));
        kill(-pid_, SIGKILL);  // no shell: better no child than one nobody stops
        _exit(127);
    }
    close(ends[0]);
    guardian_pipe_ = ends[1];
}

child_process::~child_process() {
    if (!status_) {
        signal(SIGTERM);
        if (!wait(std::chrono::milliseconds(3000))) {
            signal(SIGKILL);
            (void)wait(std::chrono::milliseconds(3000));
        }
    }
    // Whatever the child left in its group (gpsfake's gpsd) goes too.
    kill(-pid_, SIGKILL);
    if (guardian_pipe_ >= 0) {
        close(guardian_pipe_);
        (void)waitpid(guardian_, nullptr, 0);
    }
}

void child_process::signal(int number) const { kill(-pid_, number); }

std::optional<int> child_process::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

bool child_process::running() { return !wait(std::chrono::milliseconds(0)).has_value(); }

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace vqboard::testing
