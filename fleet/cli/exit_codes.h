// What vq-fleet's exit status means; --help lists the same.
#pragma once

namespace fleet {

constexpr int EXIT_DONE = 0;             // every trip of the input was ridden, or skipped and reported
constexpr int EXIT_FINDINGS = 1;         // with --fail-on-findings: a safety monitor found a rule broken in some trip
constexpr int EXIT_USAGE = 2;            // a bad command line, an unreadable input, a bad trip under --strict, shards that do not merge
constexpr int EXIT_LIBRARY = 3;          // the controller library could not be loaded or has no vq_main
constexpr int EXIT_CONTROLLER = 4;       // the controller crashed, hung or broke the host contract in some trip
constexpr int EXIT_OUTPUT = 5;           // an output file could not be written
constexpr int EXIT_INTERRUPTED = 130;    // Ctrl-C: no more trips read; those begun were finished and written

constexpr const char* EXIT_CODES_HELP =
    "Exit status (the most serious that applies):\n"
    "  0  done: every trip ridden, or skipped for bad input and reported (see skipped.csv)\n"
    "  1  with --fail-on-findings: done, and a safety monitor found a rule broken in some trip\n"
    "  2  a bad command line, an unreadable input file, a bad trip under --strict,\n"
    "     or directories that are not the complete shards of one run (merge)\n"
    "  3  the controller library could not be loaded or has no vq_main\n"
    "  4  done, but the controller crashed, hung or broke the host contract in some trip\n"
    "  5  an output file could not be written\n"
    "  130  interrupted by Ctrl-C: the trips begun are finished and written, the summary covers them,\n"
    "       and fleet.json says the run is incomplete (merge refuses it)";

}  // namespace fleet
