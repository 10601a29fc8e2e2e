// vq-sim drive: an interactive ride in the terminal, on real time.
#pragma once

#include <string>

namespace vqsim {

struct drive_request {
    std::string scenario_file;  // empty: open ground, no faults
    std::string library;
    double speed = 1.0;
    std::string record_file;    // empty: not recorded; else the session is written there as a scenario
};

// Returns the exit status.
int run_drive(const drive_request& request);

}  // namespace vqsim
