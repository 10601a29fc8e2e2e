// vq-sim: rides the controller library through modelled devices, on virtual
// or real time, and says what it did.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/controller_library.h"
#include "sim/cli/exit_codes.h"
#include "sim/cli/interrupt_watch.h"
#include "sim/console/event_log.h"
#include "sim/console/summary_table.h"
#include "sim/drive/drive_mode.h"
#include "sim/outputs/outputs.h"
#include "sim/ride/ride_session.h"
#include "sim/scenario/scenario_file.h"

namespace {

using namespace vqsim;

struct run_request {
    std::string scenario_file;
    std::string library;
    std::vector<std::string> traces;
    std::string vcd;
    std::string report;
    bool realtime = false;
    double speed = 1.0;
    log_detail detail = log_detail::normal;
    bool progress = true;
};

template <class... Args>
int complain(int code, fmt::format_string<Args...> format, Args&&... args) {
    std::fflush(stdout);
    fmt::print(stderr, "vq-sim: {}\n", fmt::format(format, std::forward<Args>(args)...));
    return code;
}

// The file outputs the command line asks for, opened before the ride.
std::vector<std::unique_ptr<ride_observer>> open_outputs(const run_request& request) {
    std::vector<std::unique_ptr<ride_observer>> outputs;
    for (const std::string& trace : request.traces) {
        const std::string extension = std::filesystem::path(trace).extension().string();
        if (extension == ".csv") {
            outputs.push_back(make_csv_trace(trace));
        } else {
            outputs.push_back(make_jsonl_trace(trace));
        }
    }
    if (!request.vcd.empty()) {
        outputs.push_back(make_vcd_trace(request.vcd));
    }
    if (!request.report.empty()) {
        outputs.push_back(make_html_report(request.report));
    }
    return outputs;
}

int finish_ride(const ride_outcome& outcome) {
    using hostkit::run_end;
    if (outcome.run.end == run_end::host_error) {
        return complain(EXIT_OUTPUT, "the ride stopped: {}", outcome.run.describe());
    }
    if (outcome.run.end != run_end::stopped) {
        return complain(EXIT_CONTROLLER, "the controller {}", outcome.run.describe());
    }
    print_summary(stdout, outcome.summary);
    fmt::print("{} passed, {} failed\n", outcome.summary.passed(), outcome.summary.failed());
    std::fflush(stdout);
    return outcome.summary.failed() > 0 ? EXIT_EXPECTATION : EXIT_PASSED;
}

int run_command(const run_request& request) {
    scenario ride;
    try {
        ride = read_scenario_file(request.scenario_file);
    } catch (const scenario_error& error) {
        return complain(EXIT_USAGE, "{}", error.what());
    }
    std::vector<std::unique_ptr<ride_observer>> outputs;
    try {
        outputs = open_outputs(request);
    } catch (const std::exception& error) {
        return complain(EXIT_OUTPUT, "cannot write an output: {}", error.what());
    }
    event_log log(stdout, request.detail, request.progress && isatty(STDERR_FILENO) == 1);
    ride_session session(ride, {.library = request.library, .pace = {request.realtime, request.speed}});
    session.observe(log);
    for (const auto& output : outputs) {
        session.observe(*output);
    }
    try {
        ride_outcome outcome;
        bool interrupted = false;
        {
            const interrupt_watch watch([&session] { session.request_quit(); });
            outcome = session.ride();
            interrupted = watch.interrupted();
        }
        const int code = finish_ride(outcome);
        if (interrupted) {
            return complain(EXIT_INTERRUPTED, "interrupted at {:.3f} s; the summary covers the ride so far",
                            outcome.summary.duration_s);
        }
        return code;
    } catch (const hostkit::load_error& error) {
        return complain(EXIT_LIBRARY, "{}", error.what());
    } catch (const std::exception& error) {
        return complain(EXIT_OUTPUT, "the ride stopped: {}", error.what());
    }
}

int check_command(const std::vector<std::string>& files) {
    int code = EXIT_PASSED;
    for (const std::string& file : files) {
        try {
            const scenario ride = read_scenario_file(file);
            fmt::print("{}: {} expectation{}, {:g} s\n", file, ride.expectations.size(),
                       ride.expectations.size() == 1 ? "" : "s", ride.end_s);
        } catch (const scenario_error& error) {
            code = complain(EXIT_USAGE, "{}", error.what());
        }
    }
    return code;
}

void add_library_option(CLI::App& command, std::string& library) {
    command.add_option("--lib", library, "The controller library to load (must export vq_main)")
        ->capture_default_str();
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Rides the vq controller library through modelled devices and streets, on virtual or real time."};
    app.footer(EXIT_CODES_HELP);
    // One line per mistake, like every other failure (set first: subcommands copy it).
    app.failure_message([](const CLI::App* /*app*/, const CLI::Error& error) {
        return fmt::format("vq-sim: {} (see --help)\n", error.what());
    });
    app.require_subcommand(1);
    const std::string default_library = hostkit::default_library_path().string();

    run_request request;
    request.library = default_library;
    CLI::App* run = app.add_subcommand("run", "Ride a scenario file and check its expectations");
    run->add_option("scenario", request.scenario_file, "The scenario file (TOML)")->required();
    add_library_option(*run, request.library);
    run->add_option("--trace", request.traces,
                    "Write a trace: FILE.csv has one row per cycle, FILE.jsonl one object per host call "
                    "(may be given twice)")
        ->check([](const std::string& file) {
            const std::string extension = std::filesystem::path(file).extension().string();
            return extension == ".csv" || extension == ".jsonl" ? std::string()
                                                                : "a trace file ends in .csv or .jsonl: " + file;
        });
    run->add_option("--vcd", request.vcd, "Write pins, motor, speed and zone as a Value Change Dump for a waveform viewer");
    run->add_option("--report", request.report, "Write a self-contained HTML page with a timeline chart and a map");
    CLI::Option* realtime = run->add_flag("--realtime", request.realtime,
                                          "Pace the ride by the real clock: waits really wait");
    run->add_option("--speed", request.speed, "With --realtime: simulated seconds per real second")
        ->needs(realtime)
        ->check(CLI::PositiveNumber)
        ->capture_default_str();
    std::string detail = "normal";
    run->add_option("--log", detail,
                    "Events to print while riding: quiet (none), normal (all but dashboard speed ticks), all")
        ->check(CLI::IsMember({"quiet", "normal", "all"}))
        ->capture_default_str();
    run->add_flag("!--no-progress", request.progress, "No progress bar on stderr (it shows only on a terminal)");

    std::vector<std::string> check_files;
    CLI::App* check = app.add_subcommand("check", "Read scenario files and report every mistake, without riding");
    check->add_option("scenarios", check_files, "Scenario files (TOML)")->required();

    drive_request drive_options;
    drive_options.library = default_library;
    CLI::App* drive = app.add_subcommand(
        "drive", "Ride interactively in the terminal on real time (keys: see the screen; q quits)");
    drive->add_option("--scenario", drive_options.scenario_file,
                      "Start from this scenario's settings, devices and faults (its end time is ignored)");
    add_library_option(*drive, drive_options.library);
    drive->add_option("--speed", drive_options.speed, "Simulated seconds per real second")
        ->check(CLI::PositiveNumber)
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        const int code = app.exit(error);
        return code == 0 ? EXIT_PASSED : EXIT_USAGE;
    }
    if (run->parsed()) {
        request.detail = detail == "quiet" ? log_detail::quiet : detail == "all" ? log_detail::all : log_detail::normal;
        return run_command(request);
    }
    if (check->parsed()) {
        return check_command(check_files);
    }
    return run_drive(drive_options);
}
