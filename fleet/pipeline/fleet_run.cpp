#include "fleet/pipeline/fleet_run.h"

#include <fmt/format.h>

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

using trip_pool = ordered_pool<trip_job, trip_outcome, worker_state>;

// Names and sizes every input before anything is ridden, so an unreadable
// file fails the run at once and the progress line knows the whole.
void list_inputs(const std::vector<std::filesystem::path>& inputs, run_manifest& manifest) {
    for (const std::filesystem::path& input : inputs) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(input, error);
        if (error) {
            throw input_error(fmt::format("{}: cannot be read: {}", input.string(), error.message()));
        }
        manifest.inputs.push_back({input.string(), size});
    }
}

trip_outcome ride_job(const worker_state& state, trip_job& job, const trip_ride_options& ride) {
    trip_outcome out{.index = job.index, .outcome = bad_trip{}};
    if (auto* good = std::get_if<trip>(&job.item)) {
        out.outcome = ride_trip(*good, job.index, *state.instance, ride);
    } else {
        out.outcome = std::get<bad_trip>(std::move(job.item));
    }
    return out;
}

// Takes the outcomes in input order on the pool's delivering thread: writes
// each trip's rows, adds it to the totals and tells the caller.
class outcome_writer {
public:
    outcome_writer(const run_request& request, run_directory& directory, fleet_totals& totals, uint64_t input_bytes,
                   const std::atomic<uint64_t>& bytes_read)
        : request_(request), directory_(directory), totals_(totals), input_bytes_(input_bytes),
          bytes_read_(bytes_read) {}

    void take(trip_outcome& out) {
        if (auto* result = std::get_if<trip_result>(&out.outcome)) {
            directory_.write_trip(trip_csv_row(*result), trip_json_row(*result));
            totals_.add(*result);
        } else {
            const bad_trip& bad = std::get<bad_trip>(out.outcome);
            directory_.write_skipped(skipped_csv_row(out.index, bad));
            totals_.add_skipped();
            if (request_.on_skipped) {
                request_.on_skipped(bad);
            }
        }
        ++done_;
        if (request_.on_progress) {
            request_.on_progress({done_, input_bytes_ == 0 ? 1.0
                                                           : static_cast<double>(bytes_read_.load()) /
                                                                 static_cast<double>(input_bytes_)});
        }
    }

private:
    const run_request& request_;
    run_directory& directory_;
    fleet_totals& totals_;
    uint64_t input_bytes_;
    const std::atomic<uint64_t>& bytes_read_;
    uint64_t done_ = 0;
};

// Reads the inputs in order and submits this shard's trips to the pool,
// numbering the trips over all the files.
class trip_feed {
public:
    trip_feed(const run_request& request, trip_pool& pool, std::atomic<uint64_t>& bytes_read)
        : request_(request), pool_(pool), bytes_read_(bytes_read) {}

    // False when interrupted before the end of the inputs.
    bool feed(const run_manifest& manifest) {
        for (size_t file = 0; file < request_.inputs.size(); ++file) {
            const std::unique_ptr<trip_reader> reader = open_trip_file(request_.inputs[file]);
            if (!feed_file(*reader)) {
                return false;
            }
            bytes_before_ += manifest.inputs[file].bytes;
        }
        return true;
    }

private:
    // False when interrupted; a pool stopped on an error ends the file too,
    // and finish() tells the error.
    bool feed_file(trip_reader& reader) {
        while (!interrupted()) {
            std::optional<read_item> item = reader.next();
            bytes_read_.store(bytes_before_ + reader.bytes_read());
            if (!item) {
                return true;
            }
            const uint64_t this_index = index_++;
            if (!request_.shard.holds(this_index)) {
                continue;
            }
            if (const auto* bad = std::get_if<bad_trip>(&*item); bad != nullptr && request_.strict) {
                pool_.finish();
                throw input_error(fmt::format("{}: {}{}", bad->where.text(), bad->reason,
                                              bad->id.empty() ? "" : fmt::format(" (trip {})", bad->id)));
            }
            if (!pool_.submit(trip_job{this_index, std::move(*item)})) {
                return true;
            }
        }
        return false;
    }

    [[nodiscard]] bool interrupted() const { return request_.interrupted != nullptr && request_.interrupted->load(); }

    const run_request& request_;
    trip_pool& pool_;
    std::atomic<uint64_t>& bytes_read_;
    uint64_t index_ = 0;
    uint64_t bytes_before_ = 0;
};

}  // namespace

run_answer run_fleet(const run_request& request) {
    run_manifest manifest;
    manifest.shard = request.shard.index;
    manifest.shards = request.shard.count;
    list_inputs(request.inputs, manifest);
    uint64_t input_bytes = 0;
    for (const input_file& input : manifest.inputs) {
        input_bytes += input.bytes;
    }

    run_directory directory(request.out_dir);
    run_answer answer;
    std::atomic<uint64_t> bytes_read{0};
    outcome_writer writer(request, directory, answer.totals, input_bytes, bytes_read);

    const std::filesystem::path library =
        request.library.empty() ? hostkit::default_library_path() : request.library;
    trip_pool pool(
        std::max<size_t>(1, request.workers), std::max<size_t>(1, request.workers) * WINDOW_PER_WORKER,
        [&] { return worker_state{std::make_unique<hostkit::controller_library>(library)}; },
        [&](const worker_state& state, trip_job& job) { return ride_job(state, job, request.ride); },
        [&](trip_outcome& out) { writer.take(out); });
    const bool stopped_early = !trip_feed(request, pool, bytes_read).feed(manifest);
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
