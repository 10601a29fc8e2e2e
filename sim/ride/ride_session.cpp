#include "sim/ride/ride_session.h"

namespace vqsim {

ride_outcome ride_through(ride_host& host, const std::filesystem::path& library,
                          const std::function<void(hostkit::controller_run&)>& meanwhile) {
    hostkit::run_options options;
    options.library = library;
    host.start();
    ride_outcome outcome;
    {
        hostkit::controller_run run(host, options);
        if (meanwhile) {
            meanwhile(run);
        }
        outcome.run = run.wait();
    }
    outcome.summary = host.finish();
    return outcome;
}

}  // namespace vqsim
