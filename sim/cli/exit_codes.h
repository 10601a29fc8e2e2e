// What vq-sim's exit status means; --help lists the same.
#pragma once

namespace vqsim {

constexpr int EXIT_PASSED = 0;           // the ride ran and every expectation held
constexpr int EXIT_EXPECTATION = 1;      // the ride ran and an expectation failed (sweep: a run failed)
constexpr int EXIT_USAGE = 2;            // a bad command line or scenario file
constexpr int EXIT_LIBRARY = 3;          // the controller library could not be loaded or has no vq_main
constexpr int EXIT_CONTROLLER = 4;       // the controller crashed, hung, broke the host contract or stopped the clock
constexpr int EXIT_OUTPUT = 5;           // an output file could not be written
constexpr int EXIT_INTERRUPTED = 130;    // Ctrl-C ended the ride early

constexpr const char* EXIT_CODES_HELP =
    "Exit status:\n"
    "  0  the ride ran and every expectation held\n"
    "  1  the ride ran and an expectation failed (sweep: a run failed)\n"
    "  2  a bad command line or scenario file\n"
    "  3  the controller library could not be loaded or has no vq_main\n"
    "  4  the controller crashed, hung, broke the host contract or stopped the ride's clock\n"
    "  5  an output file could not be written\n"
    "  130  interrupted by Ctrl-C (the ride ends cleanly and its summary is printed first;\n"
    "       expectations the ride had not decided are reported undecided)";

}  // namespace vqsim
