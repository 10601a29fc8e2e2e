// vq-sim: rides the controller library through modelled devices, on virtual
// or real time, and says what it did.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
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
#include "sim/sweep/sweep.h"

namespace vqsim {

namespace {

// Reads the command line into one request per command and turns the outcome into the process's
// exit status. parse_and_run fills the requests and hands the chosen one to run_command,
// check_command, sweep_command or run_drive. A ride reads its scenario, refuses clashing file
// names, opens its outputs, attaches them to a session as observers and lets finish_ride judge the
// result. complain puts a failure on stderr and returns its code, while answered lets a code stand
// only if stdout could be written.
struct run_request {
    std::string scenario_file;
    std::string library;
    std::vector<std::string> traces;
    std::string vcd;
    std::string report;
    std::string junit;
    std::string geojson;
    bool realtime = false;
    double speed = 1.0;
    log_detail detail = log_detail::normal;
    bool progress = true;
};

// Returns the code it is given, so a caller can report and leave in one statement. Text made
// elsewhere, such as error.what(), is passed as an argument to "{}", so braces in it are printed
// as they are and not read as a format.
template <class... Args>
int complain(int code, fmt::format_string<Args...> format, Args&&... args) {
    // Only to keep stdout's lines before this one; the failure is reported either way.
    (void)std::fflush(stdout);
    fmt::print(stderr, "vq-sim: {}\n", fmt::format(format, std::forward<Args>(args)...));
    return code;
}

// The summary on stdout is the command's answer: if it could not be written,
// the run is no success.
int answered(int code) {
    // Cleared so that a value left by an earlier call is not blamed. If ferror reports a write
    // that failed before this flush, errno may stay 0, and EIO stands in as the reason.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return complain(EXIT_OUTPUT, "cannot write the standard output: {}",
                        std::strerror(errno != 0 ? errno : EIO));
    }
    return code;
}

// The file outputs the command line asks for, opened before the ride.
std::vector<std::unique_ptr<ride_observer>> open_outputs(const run_request& request) {
    std::vector<std::unique_ptr<ride_observer>> outputs;
    for (const std::string& trace : request.traces) {
        const std::string extension = std::filesystem::path(trace).extension().string();
        // Any other extension becomes JSON lines; the check on --trace has already limited the
        // choice to .csv and .jsonl.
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
    if (!request.junit.empty()) {
        outputs.push_back(make_junit_report(request.junit));
    }
    if (!request.geojson.empty()) {
        outputs.push_back(make_geojson_export(request.geojson));
    }
    return outputs;
}

// Every file the command line names, with what names it: the scenario and the library first.
std::vector<std::pair<std::string, std::string>> named_files(const run_request& request) {
    // same_file_clash relies on these two inputs being at indexes 0 and 1 and on everything after
    // them being an output.
    std::vector<std::pair<std::string, std::string>> files{{"the scenario", request.scenario_file},
                                                           {"the library", request.library}};
    for (const std::string& trace : request.traces) {
        files.emplace_back("--trace", trace);
    }
    for (const auto& [option, file] : {std::pair<const char*, const std::string&>{"--vcd", request.vcd},
                                       {"--report", request.report},
                                       {"--junit", request.junit},
                                       {"--geojson", request.geojson}}) {
        // An empty name means the option was not given. Left in, two absent options would look
        // like the same file.
        if (!file.empty()) {
            files.emplace_back(option, file);
        }
    }
    return files;
}

// The file a name leads to, whether or not it exists yet.
std::filesystem::path file_identity(const std::string& file) {
    std::error_code error;
    // Resolves links and dots in the part of the path that exists and keeps the rest, so
    // out/../a.csv and a.csv compare equal before either is created. If that fails, the path is
    // only made absolute and tidied as text.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(file, error);
    return error ? std::filesystem::absolute(file).lexically_normal() : canonical;
}

// Two outputs into one file would interleave or overwrite each other, and an
// output over the scenario or the library would destroy it: such a command
// line is refused before anything is opened. Returns the clash, or nothing.
std::string same_file_clash(const run_request& request) {
    const std::vector<std::pair<std::string, std::string>> files = named_files(request);
    // Starts at the first output, since the two inputs are only read and need no comparison with
    // each other. Each output is compared with the names before it, so a pair is looked at once.
    // With --trace a.csv and --vcd a.csv, i = 3 meets j = 2 and the result is "--vcd a.csv would
    // write over the file of --trace (a.csv)".
    for (size_t i = 2; i < files.size(); ++i) {
        for (size_t j = 0; j < i; ++j) {
            if (file_identity(files[i].second) == file_identity(files[j].second)) {
                return fmt::format("{} {} would write over {} ({})", files[i].first, files[i].second,
                                   j < 2 ? files[j].first : "the file of " + files[j].first, files[j].second);
            }
        }
    }
    return "";
}

// Maps the way a ride ended to an exit status. Only a run that ended as stopped gets a summary and
// a verdict; any other end is reported as a failure on stderr.
int finish_ride(const ride_outcome& outcome) {
    using hostkit::run_end;
    // The exception was stored during the ride and is rethrown here only to learn its type:
    // ride_stalled counts against the controller, anything else is reported under EXIT_OUTPUT.
    if (outcome.run.end == run_end::host_error) {
        try {
            std::rethrow_exception(outcome.run.host_exception);
        } catch (const ride_stalled& stall) {
            return complain(EXIT_CONTROLLER, "the controller {}", stall.what());
        } catch (...) {
            return complain(EXIT_OUTPUT, "the ride stopped: {}", outcome.run.describe());
        }
    }
    if (outcome.run.end != run_end::stopped) {
        return complain(EXIT_CONTROLLER, "the controller {}", outcome.run.describe());
    }
    print_summary(stdout, outcome.summary);
    const ride_summary& summary = outcome.summary;
    if (summary.expectations.empty()) {
        fmt::print("no expectations: the scenario checks nothing\n");
    } else if (summary.undecided() > 0) {
        fmt::print("{} passed, {} failed, {} undecided\n", summary.passed(), summary.failed(), summary.undecided());
    } else {
        fmt::print("{} passed, {} failed\n", summary.passed(), summary.failed());
    }
    // Undecided expectations do not fail the ride: 3 passed, 0 failed and 1 undecided still gives
    // EXIT_PASSED, unless stdout could not be written.
    return answered(summary.failed() > 0 ? EXIT_EXPECTATION : EXIT_PASSED);
}

// Each stage has its own exit status: a bad scenario or a clash of names is EXIT_USAGE, an output
// that cannot be opened is EXIT_OUTPUT, and a library that does not load is EXIT_LIBRARY.
int run_command(const run_request& request) {
    scenario ride;
    try {
        ride = read_scenario_file(request.scenario_file);
    } catch (const scenario_error& error) {
        return complain(EXIT_USAGE, "{}", error.what());
    }
    // Has to come before open_outputs, because opening an output could already empty the file it
    // clashes with.
    if (const std::string clash = same_file_clash(request); !clash.empty()) {
        return complain(EXIT_USAGE, "{}", clash);
    }
    std::vector<std::unique_ptr<ride_observer>> outputs;
    try {
        outputs = open_outputs(request);
    } catch (const std::exception& error) {
        return complain(EXIT_OUTPUT, "cannot write an output: {}", error.what());
    }
    // The progress bar needs both the option and a terminal on stderr, so redirected output stays
    // free of it. The log and the outputs are declared before the session and therefore outlive
    // it.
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
            // The inner block ends the watch before the summary is printed. Its destructor joins
            // the watcher thread, so request_quit cannot be called on the session afterwards, and
            // it restores the earlier SIGINT handling, so a second Ctrl-C during the summary acts
            // as it did before the ride.
            const interrupt_watch watch([&session] { session.request_quit(); });
            outcome = session.ride();
            // Must be read inside the block, while the watch still exists.
            interrupted = watch.interrupted();
        }
        // Runs even after an interrupt so that the summary is printed first. Its code is then
        // replaced by EXIT_INTERRUPTED, even if an expectation had failed.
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

// Goes on after a bad file, so one call reports on the whole list. Once a file has set EXIT_USAGE,
// later good files leave it in place.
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
    return answered(code);
}

// Grids and ranges stay as typed text until planned_runs parses them. A `random` of 0 means the
// option was not given and selects the grid, since the command line accepts only 1 or more.
struct sweep_request {
    std::string scenario_file;
    std::string library;
    std::vector<std::string> grid;
    std::vector<std::string> ranges;
    size_t random = 0;
    uint64_t seed = 1;
};

// Every run the command line asks for, each checked to fit the scenario before any rides.
std::vector<sweep_run> planned_runs(const sweep_request& request, const scenario& base) {
    std::vector<sweep_run> runs;
    if (request.random > 0) {
        std::vector<sweep_values> ranges;
        for (const std::string& range : request.ranges) {
            ranges.push_back(parse_range(range));
        }
        // The seed is passed on with the ranges and the count, so the same command line asks for
        // the same set of runs.
        runs = random_runs(ranges, request.random, request.seed);
    } else {
        std::vector<sweep_values> grid;
        for (const std::string& axis : request.grid) {
            grid.push_back(parse_grid(axis));
        }
        runs = grid_runs(grid);
    }
    // The adjusted scenario is dropped; what counts is whether making it throws. A scenario_error
    // or sweep_error leaves through sweep_command as EXIT_USAGE, before the library is used.
    for (const sweep_run& run : runs) {
        (void)apply_run(base, run);
    }
    return runs;
}

// Lists the failed runs with their settings, under a heading; returns how many failed.
size_t list_failed_runs(const std::vector<run_verdict>& verdicts) {
    size_t failed = 0;
    for (const run_verdict& verdict : verdicts) {
        if (verdict.passed) {
            continue;
        }
        // The heading is printed just before the first failure, so a sweep without failures lists
        // nothing. Both formats use the same column widths to keep the rows aligned.
        if (failed++ == 0) {
            fmt::print("{:>6}  {:<40}  {}\n", "run", "settings", "first failure");
        }
        fmt::print("{:>6}  {:<40}  {}\n", verdict.run.number, describe_run(verdict.run), verdict.why);
    }
    return failed;
}

// Reading and planning finish before the first ride, so a mistake in a late run does not cost the
// time of the earlier ones.
int sweep_command(const sweep_request& request) {
    scenario base;
    std::vector<sweep_run> runs;
    try {
        base = read_scenario_file(request.scenario_file);
        runs = planned_runs(request, base);
    } catch (const scenario_error& error) {
        return complain(EXIT_USAGE, "{}", error.what());
    } catch (const sweep_error& error) {
        return complain(EXIT_USAGE, "{}", error.what());
    }
    std::vector<run_verdict> verdicts;
    try {
        // Only a library that does not load is handled here; other exceptions travel up to main
        // and end as EXIT_OUTPUT.
        verdicts = ride_sweep(base, runs, request.library);
    } catch (const hostkit::load_error& error) {
        return complain(EXIT_LIBRARY, "{}", error.what());
    }
    const size_t failed = list_failed_runs(verdicts);
    // Passed runs are the remainder: 5 verdicts with 2 failed print "5 runs, 3 passed, 2 failed".
    // The seed is added only for a random sweep, so that it can be repeated.
    fmt::print("{}: {} run{}, {} passed, {} failed{}\n", base.name, verdicts.size(), verdicts.size() == 1 ? "" : "s",
               verdicts.size() - failed, failed,
               request.random > 0 ? fmt::format(" (random, seed {})", request.seed) : std::string());
    return answered(failed > 0 ? EXIT_EXPECTATION : EXIT_PASSED);
}

// Simulated seconds per real second: a factor a person can follow, from
// a hundred times slower to a thousand times faster.
constexpr double SLOWEST_SPEED = 0.01;
constexpr double FASTEST_SPEED = 1000.0;

// The check sees the raw text before it is converted, and an empty result means the text is
// accepted.
void add_speed_option(CLI::App& command, double& speed, const char* help) {
    command.add_option("--speed", speed, help)
        ->check(
            [](const std::string& text) {
                double value = 0.0;
                // from_chars ignores the locale, so the decimal separator is a point everywhere.
                const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
                // The whole text must be used up: "2x" parses as 2 but stops one character early
                // and is refused. The range test is written as a negated "inside" so that NaN, for
                // which every comparison is false, is refused too.
                if (error != std::errc() || end != text.data() + text.size() ||
                    !(value >= SLOWEST_SPEED && value <= FASTEST_SPEED)) {
                    return fmt::format("must be a number from {:g} to {:g}, not '{}'", SLOWEST_SPEED,
                                       FASTEST_SPEED, text);
                }
                return std::string();
            },
            "SPEED")
        ->capture_default_str();
}

// capture_default_str copies the current value into the help text, so `library` must hold its
// default before this is called.
void add_library_option(CLI::App& command, std::string& library) {
    command.add_option("--lib", library, "The controller library to load (must export vq_main)")
        ->capture_default_str();
}

// `run`: the scenario, the library, the outputs and how the ride is shown.
CLI::App* add_run_command(CLI::App& app, run_request& request, std::string& detail) {
    CLI::App* run = app.add_subcommand("run", "Ride a scenario file and check its expectations");
    run->add_option("scenario", request.scenario_file, "The scenario file (TOML)")->required();
    add_library_option(*run, request.library);
    run->add_option("--trace", request.traces,
                    "Write a trace: FILE.csv has one row per cycle, FILE.jsonl one object per host call "
                    "(may be given twice)")
        ->check([](const std::string& file) {
            // The comparison is exact, so .CSV is refused. open_outputs depends on this check when
            // it treats whatever is not .csv as JSON lines.
            const std::string extension = std::filesystem::path(file).extension().string();
            return extension == ".csv" || extension == ".jsonl" ? std::string()
                                                                : "a trace file ends in .csv or .jsonl: " + file;
        });
    run->add_option("--vcd", request.vcd, "Write pins, motor, speed and zone as a Value Change Dump for a waveform viewer");
    run->add_option("--report", request.report, "Write a self-contained HTML page with a timeline chart and a map");
    run->add_option("--junit", request.junit, "Write the expectations as a JUnit XML report, one test case each");
    run->add_option("--geojson", request.geojson,
                    "Write the route, the fixes, the zones and the monitors' findings as GeoJSON for map tools");
    CLI::Option* realtime = run->add_flag("--realtime", request.realtime,
                                          "Pace the ride by the real clock: waits really wait");
    add_speed_option(*run, request.speed, "With --realtime: simulated seconds per real second");
    // Makes the parser refuse --speed without --realtime, since run rides on virtual time by
    // default. The option is looked up by name because add_speed_option returns nothing.
    run->get_option("--speed")->needs(realtime);
    // Kept as text here; parse_and_run turns it into a log_detail after parsing.
    run->add_option("--log", detail,
                    "Events to print while riding: quiet (none), normal (all but dashboard speed ticks), all")
        ->check(CLI::IsMember({"quiet", "normal", "all"}))
        ->capture_default_str();
    // The leading "!" inverts the flag: giving --no-progress stores false in `progress`, which is
    // true by default.
    run->add_flag("!--no-progress", request.progress, "No progress bar on stderr (it shows only on a terminal)");
    return run;
}

// `sweep`: one scenario over a grid or a seeded random set of settings.
CLI::App* add_sweep_command(CLI::App& app, sweep_request& sweep_options) {
    CLI::App* sweep = app.add_subcommand(
        "sweep", "Ride one scenario over a grid or a seeded random set of settings and list the runs that failed");
    sweep->add_option("scenario", sweep_options.scenario_file, "The scenario file (TOML)")->required();
    add_library_option(*sweep, sweep_options.library);
    CLI::Option* grid = sweep->add_option(
        "--grid", sweep_options.grid,
        "NAME=a,b,c or NAME=FROM:TO:STEP, NAME one of throttle, heading, latitude, longitude, fault_time; "
        "every combination of the grids is ridden");
    // The lower bound of 1 keeps 0 free to mean that no random sweep was asked for.
    CLI::Option* random = sweep->add_option("--random", sweep_options.random, "Ride N runs of random settings")
                              ->check(CLI::Range(1, 100000));
    sweep->add_option("--range", sweep_options.ranges, "With --random: NAME=LOW:HIGH, drawn anew for each run")
        ->needs(random);
    sweep->add_option("--seed", sweep_options.seed, "With --random: the seed; the same seed gives the same runs")
        ->needs(random)
        ->capture_default_str();
    // planned_runs follows either the random settings or the grid, so giving both is refused
    // rather than one being silently ignored.
    grid->excludes(random);
    return sweep;
}

// `drive`: an interactive ride in the terminal.
void add_drive_command(CLI::App& app, drive_request& drive_options) {
    CLI::App* drive = app.add_subcommand(
        "drive", "Ride interactively in the terminal on real time (keys: see the screen; q quits)");
    drive->add_option("--scenario", drive_options.scenario_file,
                      "Start from this scenario's settings, devices and faults (its end time is ignored)");
    add_library_option(*drive, drive_options.library);
    // Needs no --realtime here, unlike in run, because drive is on real time anyway.
    add_speed_option(*drive, drive_options.speed, "Simulated seconds per real second");
    drive->add_option("--record", drive_options.record_file,
                      "Write the session as a scenario file that replays it (from open ground)");
}

// The command line read, and the command it names run; returns the exit status.
int parse_and_run(int argc, char** argv) {
    CLI::App app{"Rides the vq controller library through modelled devices and streets, on virtual or real time."};
    app.footer(EXIT_CODES_HELP);
    // One line per mistake, like every other failure (set first: subcommands copy it).
    app.failure_message([](const CLI::App* /*app*/, const CLI::Error& error) {
        return fmt::format("vq-sim: {} (see --help)\n", error.what());
    });
    // At most one command; none is refused below, so a mistyped one is named as not expected.
    app.require_subcommand(0, 1);
    const std::string default_library = hostkit::default_library_path().string();

    // The options keep references to these request objects and fill them during parse, so they are
    // declared in this function, where they outlive it. The library and the log detail are set
    // before the options are added so that --help shows them as defaults.
    run_request request;
    request.library = default_library;
    std::string detail = "normal";
    CLI::App* run = add_run_command(app, request, detail);

    std::vector<std::string> check_files;
    CLI::App* check = app.add_subcommand("check", "Read scenario files and report every mistake, without riding");
    check->add_option("scenarios", check_files, "Scenario files (TOML)")->required();

    sweep_request sweep_options;
    sweep_options.library = default_library;
    CLI::App* sweep = add_sweep_command(app, sweep_options);

    drive_request drive_options;
    drive_options.library = default_library;
    add_drive_command(app, drive_options);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError; exit prints the text and returns 0 for
        // it. CLI11's own nonzero codes are folded into EXIT_USAGE so that only the documented
        // statuses leave the program.
        const int code = app.exit(error);
        return code == 0 ? EXIT_PASSED : EXIT_USAGE;
    }
    if (app.get_subcommands().empty()) {
        fmt::print(stderr, "vq-sim: a command is needed: run, check, sweep or drive (see --help)\n");
        return EXIT_USAGE;
    }
    // Exactly one command was given by this point, so after run, check and sweep have been ruled
    // out, what remains is drive.
    if (run->parsed()) {
        // IsMember has limited the text to three words, so the last branch stands for "normal"
        // alone.
        request.detail = detail == "quiet" ? log_detail::quiet : detail == "all" ? log_detail::all : log_detail::normal;
        return run_command(request);
    }
    if (check->parsed()) {
        return check_command(check_files);
    }
    if (sweep->parsed()) {
        return sweep_command(sweep_options);
    }
    return run_drive(drive_options);
}

}  // namespace

}  // namespace vqsim

// Turns an exception that no command handled into one line on stderr and EXIT_OUTPUT, which also
// covers errors raised while the options are being set up.
int main(int argc, char** argv) {
    try {
        return vqsim::parse_and_run(argc, argv);
    } catch (const std::exception& error) {
        // Each command reports its own failures; whatever else comes this far is said, not left to abort.
        return vqsim::complain(vqsim::EXIT_OUTPUT, "{}", error.what());
    }
}
