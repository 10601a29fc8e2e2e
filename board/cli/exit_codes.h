// What vq-board's exit status means; --help lists the same. Any status but 0
// asks the service manager to start it again.
#pragma once

namespace vqboard {

constexpr int EXIT_STOPPED = 0;      // stopped by SIGTERM or SIGINT (or --seconds): outputs left safe; check: all good
constexpr int EXIT_USAGE = 2;        // a bad command line or board file
constexpr int EXIT_LIBRARY = 3;      // the controller library could not be loaded or has no vq_main
constexpr int EXIT_CONTROLLER = 4;   // the controller hung, crashed, returned or broke the host contract: fail-safe
constexpr int EXIT_DEVICE = 5;       // a device could not be opened at start-up (check: a device failed)
constexpr int EXIT_SERVICE = 6;      // the watchdog device, real-time priority, memory lock or CPU affinity failed

constexpr const char* EXIT_CODES_HELP =
    "Exit status:\n"
    "  0  stopped by SIGTERM or SIGINT (or after --seconds), outputs left safe; check: every device opened\n"
    "  2  a bad command line or board file\n"
    "  3  the controller library could not be loaded or has no vq_main\n"
    "  4  the controller hung, crashed, returned or broke the host contract (fail-safe applied)\n"
    "  5  a device could not be opened at start-up\n"
    "  6  the watchdog device, real-time priority, memory lock or CPU affinity could not be set up";

}  // namespace vqboard
