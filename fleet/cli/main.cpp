#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "fleet/ride/trip_ride.h"
#include "fleet/trips/trip_generator.h"
#include "fleet/trips/trip_writer.h"

int main(int argc, char** argv) {
    CLI::App app{"vq-fleet"};
    uint64_t trips = 3;
    app.add_option("--trips", trips);
    CLI11_PARSE(app, argc, argv);
    fleet::trip_generator generator(1);
    hostkit::controller_library instance(hostkit::default_library_path());
    for (uint64_t n = 1; n <= trips; ++n) {
        const fleet::trip t = generator.make(n);
        const fleet::trip_result r = fleet::ride_trip(t, n - 1, instance);
        fmt::print("{} points {} rec {} ms {} cm sim {} ms {} cm lock {} stopped {} refusals {} ctrl {}\n", t.id,
                   t.points.size(), r.recorded_ms, r.recorded_cm, r.simulated_ms, r.simulated_cm,
                   fleet::lock_result_name(r.final_lock), r.stopped, r.refusals.size(),
                   fleet::controller_end_name(r.controller));
    }
}
