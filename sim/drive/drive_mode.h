// vq-sim drive: an interactive ride in the terminal, on real time.
#pragma once

#include <string>

namespace vqsim {

struct drive_request {
    std::string scenario_file;  // empty: open ground, no faults
    std::string library;
    double speed = 1.0;
};

// Returns the exit status.
int run_drive(const drive_request& request);

}  // namespace vqsim
