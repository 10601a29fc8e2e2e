#include "fleet/pipeline/fleet_run.h"

#include <fmt/core.h>

#include <variant>

#include "fleet/outputs/fleet_report.h"
#include "fleet/outputs/run_directory.h"
#include "fleet/outputs/trip_rows.h"
#include "fleet/pipeline/ordered_pool.h"
#include "fleet/trips/trip_reader.h"
#include "hostkit/controller_library.h"

namespace fleet {

namespace {

// Jobs in flight per worker: enough that a worker never waits for the
// reader or for a slow trip ahead of it in the order.
constexpr size_t WINDOW_PER_WORKER = 4;

struct trip_job {
    uint64_t index = 0;
    read_item item;
};

struct trip_outcome {
    uint64_t index = 0;
    std::variant<trip_result, bad_trip> outcome;
};

struct worker_state {
    std::unique_ptr<hostkit::controller_library> instance;
};

}  // namespace

run_answer run_fleet(const run_request& request) {
    run_manifest manifest;
    manifest.shard = request.shard.index;
    manifest.shards = request.shard.count;
    uint64_t input_bytes = 0;
    for (const std::filesystem::path& input : request.inputs) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(input, error);
        if (error) {
            throw input_error(fmt::format("{}: cannot be read: {}", input.string(), error.message()));
        }
        manifest.inputs.push_back({input.string(), size});
        input_bytes += size;
    }

    run_directory directory(request.out_dir);
    run_answer answer;
    std::atomic<uint64_t> bytes_read{0};
    uint64_t done = 0;

    const std::filesystem::path library =
        request.library.empty() ? hostkit::default_library_path() : request.library;
    ordered_pool<trip_job, trip_outcome, worker_state> pool(
        std::max<size_t>(1, request.workers), std::max<size_t>(1, request.workers) * WINDOW_PER_WORKER,
        [&] { return worker_state{std::make_unique<hostkit::controller_library>(library)}; },
        [&](const worker_state& state, trip_job& job) {
            trip_outcome out{.index = job.index, .outcome = bad_trip{}};
            if (auto* good = std::get_if<trip>(&job.item)) {
                out.outcome = ride_trip(*good, job.index, *state.instance, request.ride);
            } else {
                out.outcome = std::get<bad_trip>(std::move(job.item));
            }
            return out;
        },
        [&](trip_outcome& out) {
            if (auto* result = std::get_if<trip_result>(&out.outcome)) {
                directory.write_trip(trip_csv_row(*result), trip_json_row(*result));
                answer.totals.add(*result);
            } else {
                const bad_trip& bad = std::get<bad_trip>(out.outcome);
                directory.write_skipped(skipped_csv_row(out.index, bad));
                answer.totals.add_skipped();
                if (request.on_skipped) {
                    request.on_skipped(bad);
                }
            }
            ++done;
            if (request.on_progress) {
                request.on_progress({done, input_bytes == 0 ? 1.0
                                                            : static_cast<double>(bytes_read.load()) /
                                                                  static_cast<double>(input_bytes)});
            }
        });

    uint64_t index = 0;
    uint64_t bytes_before = 0;
    bool stopped_early = false;
    for (const std::filesystem::path& input : request.inputs) {
        const std::unique_ptr<trip_reader> reader = open_trip_file(input);
        while (true) {
            if (request.interrupted != nullptr && request.interrupted->load()) {
                stopped_early = true;
                break;
            }
            std::optional<read_item> item = reader->next();
            bytes_read.store(bytes_before + reader->bytes_read());
            if (!item) {
                break;
            }
            const uint64_t this_index = index++;
            if (!request.shard.holds(this_index)) {
                continue;
            }
            if (const auto* bad = std::get_if<bad_trip>(&*item); bad != nullptr && request.strict) {
                pool.finish();
                throw input_error(fmt::format("{}: {}{}", bad->where.text(), bad->reason,
                                              bad->id.empty() ? "" : fmt::format(" (trip {})", bad->id)));
            }
            if (!pool.submit(trip_job{this_index, std::move(*item)})) {
                break;
            }
        }
        if (stopped_early) {
            break;
        }
        bytes_before += manifest.inputs[static_cast<size_t>(&input - request.inputs.data())].bytes;
    }
    pool.finish();

    answer.complete = !stopped_early;
    manifest.complete = answer.complete;
    directory.finish(manifest, answer.totals);
    if (!request.report.empty()) {
        write_fleet_report(request.report, answer.totals, manifest);
    }
    return answer;
}

}  // namespace fleet
