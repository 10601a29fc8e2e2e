// vq-board: runs the controller library on a Linux vehicle board, every
// slot bound to a real device as the board file says.
#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "board/cli/exit_codes.h"
#include "board/cli/signal_watch.h"
#include "board/config/board_file.h"
#include "board/host/board_devices.h"
#include "board/host/board_host.h"
#include "board/service/cycle_statistics.h"
#include "board/service/hardware_watchdog.h"
#include "board/service/realtime.h"
#include "board/service/systemd_notifier.h"
#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"

namespace vqboard {
namespace {

// The code is handed back unchanged so that a caller can write `return complain(...)`. Stdout is
// flushed first because `check` prints its device lines there, and they should come out ahead of
// the complaint when both streams share a terminal.
template <class... Args>
int complain(int code, fmt::format_string<Args...> format, Args&&... args) {
    (void)std::fflush(stdout);
    fmt::print(stderr, "vq-board: {}\n", fmt::format(format, std::forward<Args>(args)...));
    return code;
}

void say(const std::string& line) {
    fmt::print(stderr, "vq-board: {}\n", line);
    (void)std::fflush(stderr);
}

// An empty result means the reason has already been said, so callers only choose the exit status.
// Exceptions other than board_file_error pass through to main.
std::optional<board_config> read_board(const std::string& file) {
    try {
        return read_board_file(file);
    } catch (const board_file_error& error) {
        say(error.what());
        return std::nullopt;
    }
}

// --lib wins over the board file's entry, and the default path is used when both are empty. An
// empty --lib therefore counts as not given.
std::filesystem::path library_path(const std::string& option, const board_config& board) {
    if (!option.empty()) {
        return option;
    }
    return board.library.empty() ? hostkit::default_library_path() : std::filesystem::path(board.library);
}

struct run_request {
    std::string board_file;
    std::string library;
    double seconds = 0.0;  // 0: until a signal
};

// The services the board file asks for, set up before the controller starts.
struct services {
    hardware_watchdog watchdog;
    systemd_notifier notifier;

    explicit services(const board_config& board) : notifier(board.watchdog.systemd) {}
    // run() hands this to board_host as its callback. It is the one place here that feeds the
    // watchdog, so feeding depends on the host calling it and not on a timer.
    void on_cycle() {
        watchdog.feed();
        notifier.cycle(monotonic_ms());
    }
    // False with the reason when one cannot be had.
    bool set_up(const board_config& board, std::string& error) {
        // An empty device name means no hardware watchdog was asked for: the test short-circuits
        // and open is not called.
        if (!board.watchdog.device.empty() && !watchdog.open(board.watchdog.device, error)) {
            return false;
        }
        if (!apply_realtime(board.timing, error)) {
            watchdog.disarm();  // nothing ran yet: nothing for the hardware to catch
            return false;
        }
        return true;
    }
};

// Says how the run ended and gives the exit status; the outputs are safe already.
int finish(const hostkit::run_outcome& outcome, int stop_signal, const board_config& board, services& service) {
    // A clean stop is the one ending that disarms the watchdog here; the fail-safe path below
    // makes no such call. disarm also runs when the board file names no device, so it has to
    // accept a watchdog that was never opened.
    if (outcome.end == hostkit::run_end::stopped) {
        service.notifier.stopping("stopped");
        service.watchdog.disarm();
        say(fmt::format("stopped {}; motor 0, locked lamp on",
                        stop_signal > 0 ? fmt::format("by {}", stop_signal_name(stop_signal)) : "after --seconds"));
        return EXIT_STOPPED;
    }
    // The limit quoted for a hang is the same hang_ms that run() gives the controller as its
    // watchdog: with 500 the text reads "made no host call for 500 ms", followed by the outcome's
    // own description in brackets.
    const std::string reason = outcome.end == hostkit::run_end::hung
                                   ? fmt::format("made no host call for {} ms ({})", board.timing.hang_ms,
                                                 outcome.describe())
                                   : outcome.describe();
    service.notifier.stopping("fail-safe: the controller " + reason);
    return complain(EXIT_CONTROLLER, "fail-safe: the controller {}; motor 0, locked lamp on", reason);
}

// Each stage returns its own status before the next begins: board file 2, library 3, devices 5,
// services 6, controller 4. The order of the locals matters too, since they are destroyed in
// reverse: the controller goes first, then the host, then the service, statistics and devices the
// host was given, and the library after them.
int run(const run_request& request) {
    const std::optional<board_config> board = read_board(request.board_file);
    if (!board) {
        return EXIT_USAGE;
    }
    signal_watch signals;  // before any other thread
    std::unique_ptr<hostkit::controller_library> library;
    try {
        library = std::make_unique<hostkit::controller_library>(library_path(request.library, *board));
    } catch (const hostkit::load_error& error) {
        return complain(EXIT_LIBRARY, "{}", error.what());
    }
    board_devices devices(*board);
    // Failures are collected in open_errors, so all of them are told in one go, and the controller
    // never starts on a partial set of devices.
    if (!devices.complete()) {
        for (const std::string& error : devices.open_errors) {
            say(error);
        }
        return complain(EXIT_DEVICE, "{} of the board's devices could not be opened; the controller was not started",
                        devices.open_errors.size());
    }

    cycle_statistics statistics(board->timing.overrun_ms);
    services service(*board);
    board_host host(*board, devices, statistics, [&service] { service.on_cycle(); });
    // Done before the services are set up, so that the early return with EXIT_SERVICE also comes
    // after the outputs were put in their safe state.
    host.apply_safe_outputs();
    std::string error;
    if (!service.set_up(*board, error)) {
        return complain(EXIT_SERVICE, "{}", error);
    }

    hostkit::run_options options;
    // Borrowed: the unique_ptr above keeps ownership and must outlive the controller.
    options.instance = library.get();
    options.watchdog = std::chrono::milliseconds(board->timing.hang_ms);
    hostkit::controller_run controller(host, options);
    service.notifier.ready(fmt::format("controller running, board {}", board->file));
    // Both callbacks run on the watch's thread while this one is blocked in wait(), so what they
    // call on the statistics, host and controller must allow use from a second thread.
    signals.start(
        request.seconds, [&statistics] { say(describe(statistics.summary())); },
        [&] {
            // The host is told first, so it already knows of the stop when the request reaches the
            // controller.
            host.begin_stopping();
            controller.request_stop();
        });
    const hostkit::run_outcome outcome = controller.wait();
    // The controller may have ended by itself with the watch still running. Joining it here means
    // no callback can touch the host or controller any more, and stop_signal() has its final
    // value.
    signals.finish();
    // Applied whatever the outcome, and before anything is reported: the messages in finish()
    // state the safe outputs as a fact.
    host.apply_safe_outputs();
    say(describe(statistics.summary()));
    return finish(outcome, signals.stop_signal(), *board, service);
}

// Asks the receiver for a while and says what it gave: a bring-up indoors
// has no fix yet, which is no fault of the board.
std::string describe_first_fix(position_source& position) {
    // With 50 ms between tries this asks at most about 40 times (2000 / 50). A fresh fix ends the
    // wait early; other kinds of answer keep it going.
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

// The optional is tested, not the number, so a reading of 0 shows as "count 0" and not as
// "unreadable".
std::string count_text(analog_input& input) {
    const std::optional<uint32_t> reading = input.read_count();
    return reading ? fmt::format("count {}", *reading) : std::string("unreadable");
}

// What `check` says of each device that opened, in the board file's order.
void list_opened(board_devices& devices) {
    const auto opened = [](const device_status& status, const std::string& state) {
        fmt::print("ok      {} ({}){}\n", status.name(), status.where(), state.empty() ? "" : ": " + state);
    };
    // The state functions dereference their device, so they are kept as closures and called in the
    // loop below only once the pointer is known not to be null.
    const std::pair<const device*, std::function<std::string()>> rows[] = {
        {devices.button.get(), [&] { return devices.button->read().value_or(false) ? "pressed" : "released"; }},
        {devices.unlocked_lamp.get(), [] { return std::string(); }},
        {devices.locked_lamp.get(), [] { return std::string(); }},
        {devices.throttle.get(), [&] { return count_text(*devices.throttle); }},
        {devices.battery.get(), [&] { return count_text(*devices.battery); }},
        {devices.motor.get(), [] { return std::string("set to 0"); }},
        {devices.display.get(), [] { return std::string(); }},
        {devices.alert.get(), [] { return std::string(); }},
        {devices.position.get(), [&] { return describe_first_fix(*devices.position); }},
    };
    for (const auto& [opened_device, state] : rows) {
        if (opened_device != nullptr) {
            opened(opened_device->status(), state());
        }
    }
}

// Opens every device, reads the inputs once, and says what it found.
int check(const std::string& file) {
    const std::optional<board_config> board = read_board(file);
    if (!board) {
        return EXIT_USAGE;
    }
    board_devices devices(*board);
    // Failures do not end the check: the devices that did open are still listed and read, and the
    // status is decided afterwards.
    for (const std::string& error : devices.open_errors) {
        fmt::print("FAILED  {}\n", error);
    }
    list_opened(devices);
    if (!devices.complete()) {
        return complain(EXIT_DEVICE, "{}: {} device{} could not be opened", file, devices.open_errors.size(),
                        devices.open_errors.size() == 1 ? "" : "s");
    }
    fmt::print("{}: every device opened\n", file);
    return EXIT_STOPPED;
}

int parse_and_run(int argc, char** argv) {
    CLI::App app{"vq-board: runs the vq controller on a Linux vehicle board, its devices as the board file says"};
    app.footer(EXIT_CODES_HELP);
    app.failure_message([](const CLI::App* /*app*/, const CLI::Error& error) {
        return fmt::format("vq-board: {} (see --help)\n", error.what());
    });
    // At most one command; none is refused below, so a mistyped one is named as not expected.
    app.require_subcommand(0, 1);

    // CLI11 keeps references to these fields and fills them during parse, so request has to stay
    // alive and in place until then.
    run_request request;
    CLI::App* run_command = app.add_subcommand("run", "start the controller on the board's devices until SIGTERM");
    run_command->add_option("board", request.board_file, "the board file (TOML)")->required();
    run_command->add_option("--lib", request.library, "the controller library (default: the board file's, else the built one)");
    // Leaving the option out keeps 0.0, which means no time limit; an explicit 0 is refused by the
    // range. The lower bound of 0.001 s is 1 ms, the smallest step the watch's deadline can hold.
    run_command->add_option("--seconds", request.seconds, "stop cleanly after this many seconds")
        ->check(CLI::Range(0.001, 1e7));

    std::string check_file;
    CLI::App* check_command = app.add_subcommand("check", "read the board file and open every device; start nothing");
    check_command->add_option("board", check_file, "the board file (TOML)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // exit() prints the help or the error and gives 0 for --help. CLI11's other codes are
        // folded into EXIT_USAGE to keep to the documented list.
        const int code = app.exit(error);
        return code == 0 ? 0 : EXIT_USAGE;
    }
    if (app.get_subcommands().empty()) {
        return complain(EXIT_USAGE, "a command is needed: run or check (see --help)");
    }
    // Exactly one command was parsed by now: the parser refuses two, and none was turned away
    // above.
    return run_command->parsed() ? run(request) : check(check_file);
}

}  // namespace
}  // namespace vqboard

int main(int argc, char** argv) {
    // Catching here also guarantees that the stack unwinds, so the destructors of run() or check()
    // have finished before the message is printed.
    try {
        return vqboard::parse_and_run(argc, argv);
    } catch (const std::exception& error) {
        // Nothing expected throws this far; say what did rather than abort.
        fmt::print(stderr, "vq-board: {}\n", error.what());
        return vqboard::EXIT_USAGE;
    }
}
