// One ride from start to finish: the controller loaded through the host kit
// and run against a ride_host until the ride ends, then the summary.
#pragma once

#include <filesystem>
#include <functional>

#include "hostkit/controller_run.h"
#include "sim/ride/ride_host.h"

namespace vqsim {

struct ride_outcome {
    hostkit::run_outcome run;
    ride_summary summary;
};

// Throws hostkit::load_error when the library cannot be loaded. While the
// controller runs, `meanwhile` (if given) runs on the calling thread; the
// ride then waits for the controller to stop.
ride_outcome ride_through(ride_host& host, const std::filesystem::path& library,
                          const std::function<void(hostkit::controller_run&)>& meanwhile = {});

}  // namespace vqsim
