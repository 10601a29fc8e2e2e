// What one trip costs vq-fleet in CPU time: a ten-minute trip ridden through
// a restored instance, and the cost of a trip that is nothing but its
// overhead (restore or fresh load, the controller's thread, the start-up
// splash, unlock, lock, teardown), both ways. Prints "name value" lines for
// bench/fleet_figures; nothing is judged here.
//
// Usage: fleet_trip_cost [RIDES]
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <functional>

#include "bench/count_argument.h"
#include "fleet/ride/trip_ride.h"
#include "hostkit/controller_library.h"
#include "sim/record/ground_distance.h"

namespace {

double process_cpu_s() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double mean_cpu_s(uint64_t rides, const std::function<void()>& ride) {
    ride();  // warm
    const double start = process_cpu_s();
    for (uint64_t i = 0; i < rides; ++i) {
        ride();
    }
    return (process_cpu_s() - start) / static_cast<double>(rides);
}

// East along a street south of every zone at 4 m/s: 2400 m, ten minutes recorded.
fleet::trip ten_minute_trip() {
    constexpr int64_t START_MS = 1780297200000;
    fleet::trip made{.id = "ten-minutes", .source = {"bench", 1}, .points = {}};
    const double metres_per_degree_longitude = vqsim::METRES_PER_DEGREE * 0.7783;
    for (int64_t i = 0; i <= 24; ++i) {
        made.points.push_back({START_MS + i * 25000, 38.8720, -77.0560 + static_cast<double>(i) * 100.0 / metres_per_degree_longitude});
    }
    return made;
}

// Two fixes at one place a second apart: the rider unlocks, waits, locks.
fleet::trip overhead_trip() {
    constexpr int64_t START_MS = 1780297200000;
    return {.id = "overhead", .source = {"bench", 1}, .points = {{START_MS, 38.8720, -77.0560}, {START_MS + 1, 38.8720, -77.0560}}};
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t rides = argc > 1 ? vqbench::count_argument(argv[1], "fleet_trip_cost [RIDES]") : 20;
    const auto library = hostkit::default_library_path();
    hostkit::controller_library instance(library);
    const fleet::trip ten = ten_minute_trip();
    const fleet::trip overhead = overhead_trip();

    const fleet::trip_result check = fleet::ride_trip(ten, 0, instance);
    const double ten_minute_s = mean_cpu_s(rides, [&] { fleet::ride_trip(ten, 0, instance); });
    const double restored_s = mean_cpu_s(rides * 10, [&] { fleet::ride_trip(overhead, 0, instance); });
    const double fresh_s = mean_cpu_s(rides * 10, [&] {
        hostkit::controller_library fresh(library);
        fleet::ride_trip(overhead, 0, fresh);
    });
    std::printf("ten_minute_trip_recorded_s %.3f\n", static_cast<double>(check.recorded_ms) / 1000.0);
    std::printf("ten_minute_trip_simulated_s %.3f\n", static_cast<double>(check.simulated_ms) / 1000.0);
    std::printf("ten_minute_trip_cpu_s %.6f\n", ten_minute_s);
    std::printf("overhead_restored_cpu_s %.6f\n", restored_s);
    std::printf("overhead_fresh_load_cpu_s %.6f\n", fresh_s);
    return 0;
}
