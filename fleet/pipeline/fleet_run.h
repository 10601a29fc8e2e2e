// `vq-fleet run`: reads the trips of the input files in order, rides this
// shard's share of them on parallel workers (one controller instance per
// worker, restored before every trip), and writes the rows in input order
// with the summary at the end, so the outputs are the same bytes whatever
// the number of workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "fleet/outputs/fleet_totals.h"
#include "fleet/pipeline/shard.h"
#include "fleet/ride/trip_ride.h"

namespace fleet {

struct run_progress {
    uint64_t trips_done = 0;
    double input_share = 0.0;  // of the input's bytes read so far, 0 to 1
};

struct run_request {
    std::vector<std::filesystem::path> inputs;
    std::filesystem::path out_dir;
    std::filesystem::path report;  // empty: no report
    std::filesystem::path library;
    size_t workers = 1;
    shard_spec shard;
    bool strict = false;           // a bad trip ends the run (input_error) instead of being skipped
    trip_ride_options ride;
    const std::atomic<bool>* interrupted = nullptr;  // set: read no more trips, finish those begun
    std::function<void(const run_progress&)> on_progress;  // on the delivering thread, after each trip
    std::function<void(const bad_trip&)> on_skipped;       // likewise, for each skipped trip
};

struct run_answer {
    fleet_totals totals;
    bool complete = true;  // false when interrupted
};

// Throws input_error (an input file unreadable, or a bad trip under strict),
// output_error, or hostkit::load_error.
run_answer run_fleet(const run_request& request);

}  // namespace fleet
