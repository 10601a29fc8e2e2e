// vq-fleet: replays many recorded trips through fresh controller instances,
// on every core or as the shards of a cluster job, and answers for the fleet.
#include <sched.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <fmt/core.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fleet/cli/exit_codes.h"
#include "fleet/cli/progress_bar.h"
#include "fleet/outputs/run_directory.h"
#include "fleet/outputs/summary_table.h"
#include "fleet/pipeline/fleet_merge.h"
#include "fleet/pipeline/fleet_run.h"
#include "fleet/trips/trip_generator.h"
#include "fleet/trips/trip_reader.h"
#include "fleet/trips/trip_writer.h"
#include "hostkit/controller_library.h"

namespace fleet {
namespace {

// Bad trips are all in skipped.csv; the terminal gets the first few.
constexpr uint64_t SKIPPED_MESSAGES = 20;

// Shared between the SIGINT handler and the run, which gets its address through make_request. A
// lock-free atomic is one of the few kinds of object a signal handler may touch.
std::atomic<bool> interrupted{false};

// Does no more than set the flag, since printing or allocating is not allowed in a signal handler.
// Winding down is left to the code that reads the flag.
extern "C" void on_interrupt(int /*signal*/) { interrupted.store(true); }

// Prints one error line to stderr and hands `code` back, so that a caller can report and leave in
// one `return complain(...)`.
template <class... Args>
int complain(int code, fmt::format_string<Args...> format, Args&&... args) {
    // The message follows what stdout has shown; a stdout that cannot be flushed changes nothing here.
    (void)std::fflush(stdout);
    fmt::print(stderr, "vq-fleet: {}\n", fmt::format(format, std::forward<Args>(args)...));
    return code;
}

// Trip numbers run from 1 to `trips`, and each trip is made from its number by the one generator.
// An output_error becomes EXIT_OUTPUT; other exceptions pass up to main.
int generate(uint64_t trips, uint64_t seed, int64_t max_blocks, const std::string& out) {
    generator_rules rules;
    // A value below the generator's minimum is raised to it, not refused: with a minimum of 3,
    // --max-blocks 1 acts as 3.
    rules.blocks_max = std::max(max_blocks, rules.blocks_min);
    try {
        const trip_generator generator(seed, rules);
        const std::unique_ptr<trip_writer> writer = create_trip_file(out);
        for (uint64_t n = 1; n <= trips; ++n) {
            writer->write(generator.make(n));
        }
        // Kept inside the try and before the success status, so that an output_error thrown while
        // finishing still decides the exit status.
        writer->finish();
    } catch (const output_error& e) {
        return complain(EXIT_OUTPUT, "{}", e.what());
    }
    return EXIT_DONE;
}

// The cores this process may run on (a taskset, a container's or a batch
// job's CPU set), not every core of the machine: one worker for each.
size_t usable_cores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) {
        return static_cast<size_t>(std::max(1, CPU_COUNT(&cores)));
    }
    // Reached when the affinity call fails, as it does if the kernel's CPU mask is larger than
    // cpu_set_t. hardware_concurrency may return 0 for "unknown", which is raised to 1 so that
    // there is at least one worker.
    return std::max(1U, std::thread::hardware_concurrency());
}

// The options of the run command, filled in by the parser. The initial values are what holds when
// an option is not given, and --help shows those of --workers and --shard.
struct run_arguments {
    std::vector<std::string> inputs;
    std::string out_dir;
    std::string report;
    std::string library;
    std::string shard = "0/1";
    size_t workers = usable_cores();
    bool strict = false;
    bool quiet = false;
    bool fail_on_findings = false;
    double fix_noise_m = 0.0;
};

// Carries the arguments over into the library's request, with the shard already parsed. The
// address of `interrupted` is how Ctrl-C reaches the run. The two callbacks are left for run() to
// set.
run_request make_request(const run_arguments& arguments, const shard_spec& shard) {
    run_request request;
    for (const std::string& input : arguments.inputs) {
        request.inputs.emplace_back(input);
    }
    request.out_dir = arguments.out_dir;
    request.report = arguments.report;
    request.library = arguments.library;
    request.workers = arguments.workers;
    request.shard = shard;
    request.strict = arguments.strict;
    request.ride.fix_noise_m = arguments.fix_noise_m;
    request.interrupted = &interrupted;
    return request;
}

// The exit status of a run that wrote all it rode.
int finished_run_status(const run_answer& answer, bool fail_on_findings) {
    // The order of the tests is the precedence: an interruption hides controller failures, and
    // those hide findings. A complete run with 2 controller failures and 5 findings returns 4,
    // even under --fail-on-findings.
    if (!answer.complete) {
        return complain(EXIT_INTERRUPTED, "interrupted: the trips begun were finished and written; the run is incomplete");
    }
    if (answer.totals.controller_failures > 0) {
        return complain(EXIT_CONTROLLER, "the controller crashed, hung or broke the host contract in {} trips (see the controller column)",
                        answer.totals.controller_failures);
    }
    if (fail_on_findings && answer.totals.findings_total() > 0) {
        return EXIT_FINDINGS;
    }
    return EXIT_DONE;
}

// The callbacks capture `bar` and `skipped` by reference, so both are locals here that outlive
// run_fleet. The summary goes to stdout and the messages to stderr, so the summary can be piped on
// its own.
int run(const run_arguments& arguments) {
    const auto shard = parse_shard(arguments.shard);
    if (!shard) {
        return complain(EXIT_USAGE, "--shard {}: expected K/N with 0 <= K < N, as in 0/4", arguments.shard);
    }
    run_request request = make_request(arguments, *shard);

    // The bar redraws itself with control sequences, which would clutter a file or a pipe. Without
    // it on_progress stays unset, nothing is drawn, and the bar.clear() calls below do nothing.
    const bool on_terminal = !arguments.quiet && isatty(STDERR_FILENO) == 1;
    progress_bar bar(stderr);
    if (on_terminal) {
        request.on_progress = [&](const run_progress& progress) { bar.update(progress.trips_done, progress.input_share); };
    }
    uint64_t skipped = 0;
    request.on_skipped = [&](const bad_trip& bad) {
        // The count goes on past the limit because the line after the run needs it: with 23 trips
        // skipped, 20 are told here and 3 are counted there. Clearing the bar first keeps a
        // message from being written over the progress line.
        if (++skipped <= SKIPPED_MESSAGES) {
            bar.clear();
            fmt::print(stderr, "vq-fleet: {}: {}; trip {}skipped\n", bad.where.text(), bad.reason,
                       bad.id.empty() ? "" : bad.id + " ");
        }
    };

    // Installing a handler for SIGINT cannot fail; without it Ctrl-C would end the run unwritten.
    (void)std::signal(SIGINT, on_interrupt);
    run_answer answer;
    try {
        // Three exception types map to three exit statuses; others pass up to main, which aborts.
        // Each handler wipes the bar before complain writes to the same stderr.
        answer = run_fleet(request);
    } catch (const input_error& e) {
        bar.clear();
        return complain(EXIT_USAGE, "{}", e.what());
    } catch (const output_error& e) {
        bar.clear();
        return complain(EXIT_OUTPUT, "{}", e.what());
    } catch (const hostkit::load_error& e) {
        bar.clear();
        return complain(EXIT_LIBRARY, "{}", e.what());
    }
    bar.clear();
    if (skipped > SKIPPED_MESSAGES) {
        fmt::print(stderr, "vq-fleet: {} more trips skipped; every one is in {}\n", skipped - SKIPPED_MESSAGES,
                   (std::filesystem::path(arguments.out_dir) / SKIPPED_CSV).string());
    }
    fmt::print("{}", summary_table(answer.totals));
    return finished_run_status(answer, arguments.fail_on_findings);
}

int merge(const std::vector<std::string>& directories, const std::string& out_dir, const std::string& report,
          bool fail_on_findings) {
    std::vector<std::filesystem::path> shards(directories.begin(), directories.end());
    for (const std::filesystem::path& shard : shards) {
        std::error_code error;
        // Compares the directories themselves, not their spelling, so a link to a shard is caught
        // too; merging into a directory that is also being read could overwrite its input. If
        // --out does not exist yet, this overload returns false instead of throwing, and the merge
        // goes on.
        if (std::filesystem::equivalent(shard, out_dir, error)) {
            return complain(EXIT_USAGE, "--out {} is one of the shards being merged", out_dir);
        }
    }
    fleet_totals totals;
    try {
        totals = merge_runs(shards, out_dir, report);
    } catch (const input_error& e) {
        return complain(EXIT_USAGE, "{}", e.what());
    } catch (const output_error& e) {
        return complain(EXIT_OUTPUT, "{}", e.what());
    }
    fmt::print("{}", summary_table(totals));
    // The same precedence as in finished_run_status, but without a message and without an
    // interrupted case.
    if (totals.controller_failures > 0) {
        return EXIT_CONTROLLER;
    }
    return fail_on_findings && totals.findings_total() > 0 ? EXIT_FINDINGS : EXIT_DONE;
}

// The parser stores into the local variables it is given by reference, so they are declared before
// parse and stay in scope until the chosen command has returned.
int command_line(int argc, char** argv) {
    CLI::App app{"vq-fleet: replays recorded trips through fresh controller instances and answers for the fleet"};
    // At most one command; none is refused below, so a mistyped one is named as not expected.
    app.require_subcommand(0, 1);
    app.footer(EXIT_CODES_HELP);

    uint64_t trips = 0;
    uint64_t seed = 1;
    // Taken from a default generator_rules, so the default shown by --help is the one the
    // generator has.
    int64_t max_blocks = generator_rules{}.blocks_max;
    std::string generate_out;
    CLI::App* generate_command = app.add_subcommand("generate", "write made-up trips around the zones (GPX or CSV by the extension)");
    generate_command->add_option("--trips", trips, "how many trips")->required()->check(CLI::PositiveNumber);
    generate_command->add_option("--seed", seed, "the same seed gives the same trips, byte for byte")->capture_default_str();
    generate_command->add_option("--out", generate_out, "FILE.gpx or FILE.csv")->required();
    generate_command->add_option("--max-blocks", max_blocks, "at most this many 100 m blocks from origin to destination (at least 3)")
        ->check(CLI::PositiveNumber)->capture_default_str();

    run_arguments run_args;
    CLI::App* run_command = app.add_subcommand("run", "ride the trips of GPX and CSV files; rows and summary into --out");
    run_command->add_option("trips", run_args.inputs, "GPX files (a trip per track) and CSV files (trip_id,time,latitude,longitude)")
        ->required()->check(CLI::ExistingFile);
    run_command->add_option("--out", run_args.out_dir, "directory for trips.csv, trips.jsonl, skipped.csv, summary.txt, fleet.json")->required();
    run_command->add_option("--workers", run_args.workers, "trips ridden at once (default: one per core this process may run on)")
        ->check(CLI::PositiveNumber)->capture_default_str();
    run_command->add_option("--shard", run_args.shard, "ride shard K of N (K from 0): the trips whose index % N is K")
        ->capture_default_str();
    run_command->add_option("--report", run_args.report, "also write the fleet report, one HTML page");
    run_command->add_option("--lib", run_args.library, "controller library (default: the libvq.so built beside vq-fleet)");
    run_command->add_option("--fix-noise", run_args.fix_noise_m, "position receiver error, standard deviation in metres (default 0: exact fixes)")
        ->check(CLI::NonNegativeNumber);
    run_command->add_flag("--strict", run_args.strict, "a bad trip ends the run (exit 2) instead of being skipped");
    run_command->add_flag("--quiet", run_args.quiet, "no progress line");
    run_command->add_flag("--fail-on-findings", run_args.fail_on_findings, "exit 1 when a safety monitor finds a rule broken");

    std::vector<std::string> merge_dirs;
    std::string merge_out;
    std::string merge_report;
    bool merge_fail_on_findings = false;
    CLI::App* merge_command = app.add_subcommand("merge", "join the output directories of all the shards of a run");
    merge_command->add_option("shards", merge_dirs, "the shards' --out directories")->required()->check(CLI::ExistingDirectory);
    merge_command->add_option("--out", merge_out, "directory for the merged outputs")->required();
    merge_command->add_option("--report", merge_report, "also write the fleet report, one HTML page");
    merge_command->add_flag("--fail-on-findings", merge_fail_on_findings, "exit 1 when a safety monitor found a rule broken");

    try {
        // A request for help is thrown as well, and app.exit prints it and returns 0. Both help
        // types derive from ParseError, so their handlers have to stand before its handler. Real
        // parse errors get EXIT_USAGE in place of CLI11's own codes.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return complain(EXIT_USAGE, "{} (see vq-fleet --help)", e.what());
    }
    if (app.get_subcommands().empty()) {
        return complain(EXIT_USAGE, "a command is needed: generate, run or merge (see vq-fleet --help)");
    }
    // A subcommand converts to true once it has been parsed. Exactly one has been by now, so what
    // is neither generate nor run is merge.
    if (*generate_command) {
        return generate(trips, seed, max_blocks, generate_out);
    }
    if (*run_command) {
        return run(run_args);
    }
    return merge(merge_dirs, merge_out, merge_report, merge_fail_on_findings);
}

}  // namespace
}  // namespace fleet

int main(int argc, char** argv) {
    try {
        return fleet::command_line(argc, argv);
    } catch (const std::exception& e) {
        // Nothing the steps above expect (memory run out, say): told, and ended as an uncaught one would be.
        (void)std::fputs("vq-fleet: ", stderr);
        (void)std::fputs(e.what(), stderr);
        (void)std::fputs("\n", stderr);
        // Ends the process by SIGABRT, which a calling script can tell from the exit statuses in
        // exit_codes.h.
        std::abort();
    } catch (...) {
        std::abort();
    }
}
