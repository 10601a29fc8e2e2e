// vq-board: runs the controller library on a Linux vehicle board, every
// slot bound to a real device as the board file says.
#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "board/cli/exit_codes.h"
#include "board/config/board_file.h"
#include "board/host/board_devices.h"
#include "board/host/board_host.h"
#include "board/service/cycle_statistics.h"
#include "board/service/hardware_watchdog.h"
#include "board/service/realtime.h"
#include "board/service/systemd_notifier.h"
#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"

namespace {

using namespace vqboard;

template <class... Args>
int complain(int code, fmt::format_string<Args...> format, Args&&... args) {
    std::fflush(stdout);
    fmt::print(stderr, "vq-board: {}\n", fmt::format(format, std::forward<Args>(args)...));
    return code;
}

std::optional<board_config> read_board(const std::string& file) {
    try {
        return read_board_file(file);
    } catch (const board_file_error& error) {
        fmt::print(stderr, "vq-board: {}\n", error.what());
        return std::nullopt;
    }
}

std::filesystem::path library_path(const std::string& option, const board_config& board) {
    if (!option.empty()) {
        return option;
    }
    return board.library.empty() ? hostkit::default_library_path() : std::filesystem::path(board.library);
}

const char* signal_name(int number) {
    switch (number) {
        case SIGTERM: return "SIGTERM";
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

// The signals the service reacts to, taken by one thread with sigtimedwait:
// SIGUSR1 prints the cycle statistics; SIGTERM, SIGINT and SIGHUP stop.
sigset_t service_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
        sigaddset(&set, number);
    }
    return set;
}

struct run_request {
    std::string board_file;
    std::string library;
    double seconds = 0.0;  // 0: until a signal
};

int run(const run_request& request) {
    const std::optional<board_config> board = read_board(request.board_file);
    if (!board) {
        return EXIT_USAGE;
    }
    // Every thread started from here on leaves these signals to the watcher.
    const sigset_t signals = service_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a FIFO's reader leaving is a write error, not death

    std::unique_ptr<hostkit::controller_library> library;
    try {
        library = std::make_unique<hostkit::controller_library>(library_path(request.library, *board));
    } catch (const hostkit::load_error& error) {
        return complain(EXIT_LIBRARY, "{}", error.what());
    }

    board_devices devices(*board);
    if (!devices.complete()) {
        for (const std::string& error : devices.open_errors) {
            fmt::print(stderr, "vq-board: {}\n", error);
        }
        return complain(EXIT_DEVICE, "{} of the board's devices could not be opened; the controller was not started",
                        devices.open_errors.size());
    }

    cycle_statistics statistics(board->timing.overrun_ms);
    hardware_watchdog watchdog;
    systemd_notifier notifier(board->watchdog.systemd);
    board_host host(*board, devices, statistics, [&] {
        watchdog.feed();
        notifier.cycle(monotonic_ms());
    });
    host.apply_safe_outputs();

    std::string error;
    if (!board->watchdog.device.empty() && !watchdog.open(board->watchdog.device, error)) {
        return complain(EXIT_SERVICE, "{}", error);
    }
    if (!apply_realtime(board->timing, error)) {
        watchdog.disarm();  // nothing ran yet: nothing for the hardware to catch
        return complain(EXIT_SERVICE, "{}", error);
    }

    hostkit::run_options options;
    options.instance = library.get();
    options.watchdog = std::chrono::milliseconds(board->timing.hang_ms);
    hostkit::controller_run controller(host, options);
    notifier.ready(fmt::format("controller running, board {}", board->file));

    std::atomic<bool> finished{false};
    std::atomic<int> stop_signal{0};
    std::thread watcher([&] {
        const int64_t end_ms = request.seconds > 0.0 ? monotonic_ms() + static_cast<int64_t>(request.seconds * 1000.0)
                                                     : INT64_MAX;
        const timespec tick{0, 50'000'000};
        while (!finished.load()) {
            const int number = sigtimedwait(&signals, nullptr, &tick);
            if (number == SIGUSR1) {
                fmt::print(stderr, "vq-board: {}\n", describe(statistics.summary()));
                std::fflush(stderr);
            } else if (number > 0 || monotonic_ms() >= end_ms) {
                stop_signal = number > 0 ? number : -1;
                host.begin_stopping();
                controller.request_stop();
                return;
            }
        }
    });
    const hostkit::run_outcome outcome = controller.wait();
    finished = true;
    watcher.join();

    host.apply_safe_outputs();
    fmt::print(stderr, "vq-board: {}\n", describe(statistics.summary()));
    if (outcome.end == hostkit::run_end::stopped) {
        notifier.stopping("stopped");
        watchdog.disarm();
        const int number = stop_signal.load();
        fmt::print(stderr, "vq-board: stopped {}; motor 0, locked lamp on\n",
                   number > 0 ? fmt::format("by {}", signal_name(number)) : std::string("after --seconds"));
        return EXIT_STOPPED;
    }
    const std::string reason =
        outcome.end == hostkit::run_end::hung
            ? fmt::format("made no host call for {} ms ({})", board->timing.hang_ms, outcome.describe())
            : outcome.describe();
    notifier.stopping("fail-safe: the controller " + reason);
    return complain(EXIT_CONTROLLER, "fail-safe: the controller {}; motor 0, locked lamp on", reason);
}

// Asks the receiver for a while and says what it gave: a bring-up indoors
// has no fix yet, which is no fault of the board.
std::string describe_first_fix(position_source& position) {
    constexpr int64_t WAIT_MS = 2000;
    const int64_t until = monotonic_ms() + WAIT_MS;
    while (monotonic_ms() < until) {
        const fix_answer fix = position.answer(monotonic_ms());
        if (fix.kind == fix_kind::fresh) {
            return fmt::format("fix {:.6f}, {:.6f}", fix.latitude, fix.longitude);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return position.status().healthy() ? fmt::format("answers, but no fix within {} ms", WAIT_MS)
                                       : "not answering (vq-board run waits for it)";
}

// Opens every device, reads the inputs once, and says what it found.
int check(const std::string& file) {
    const std::optional<board_config> board = read_board(file);
    if (!board) {
        return EXIT_USAGE;
    }
    board_devices devices(*board);
    for (const std::string& error : devices.open_errors) {
        fmt::print("FAILED  {}\n", error);
    }
    const auto opened = [](const device_status& status, const std::string& state) {
        fmt::print("ok      {} ({}){}\n", status.name(), status.where(), state.empty() ? "" : ": " + state);
    };
    const auto count = [](analog_input& input) {
        const std::optional<uint32_t> reading = input.read_count();
        return reading ? fmt::format("count {}", *reading) : std::string("unreadable");
    };
    if (devices.button) {
        opened(devices.button_status, devices.button->read().value_or(false) ? "pressed" : "released");
    }
    if (devices.unlocked_lamp) {
        opened(devices.unlocked_lamp_status, "");
    }
    if (devices.locked_lamp) {
        opened(devices.locked_lamp_status, "");
    }
    if (devices.throttle) {
        opened(devices.throttle_status, count(*devices.throttle));
    }
    if (devices.battery) {
        opened(devices.battery_status, count(*devices.battery));
    }
    if (devices.motor) {
        opened(devices.motor_status, "set to 0");
    }
    if (devices.display) {
        opened(devices.display_status, "");
    }
    if (devices.alert) {
        opened(devices.alert_status, "");
    }
    if (devices.position) {
        opened(devices.receiver_status, describe_first_fix(*devices.position));
    }
    if (!devices.complete()) {
        return complain(EXIT_DEVICE, "{}: {} device{} could not be opened", file, devices.open_errors.size(),
                        devices.open_errors.size() == 1 ? "" : "s");
    }
    fmt::print("{}: every device opened\n", file);
    return EXIT_STOPPED;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vq-board: runs the vq controller on a Linux vehicle board, its devices as the board file says"};
    app.footer(EXIT_CODES_HELP);
    app.require_subcommand(1);

    run_request request;
    CLI::App* run_command = app.add_subcommand("run", "start the controller on the board's devices until SIGTERM");
    run_command->add_option("board", request.board_file, "the board file (TOML)")->required();
    run_command->add_option("--lib", request.library, "the controller library (default: the board file's, else the built one)");
    run_command->add_option("--seconds", request.seconds, "stop cleanly after this many seconds")
        ->check(CLI::Range(0.001, 1e7));

    std::string check_file;
    CLI::App* check_command = app.add_subcommand("check", "read the board file and open every device; start nothing");
    check_command->add_option("board", check_file, "the board file (TOML)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? 0 : EXIT_USAGE;
    }
    if (run_command->parsed()) {
        return run(request);
    }
    return check(check_file);
}
