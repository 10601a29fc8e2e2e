// The output directory of a run or a merge:
//   trips.csv, trips.jsonl  one row per ridden trip, in input order
//   skipped.csv             the trips that could not be read, with file, line and reason
//   summary.txt             the fleet summary table
//   fleet.json              what the run covered (inputs, shard, complete) and the fleet's totals
// A shard's directory is laid out the same; merge joins shards' directories
// into one that is byte for byte what a one-process run writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fleet/outputs/fleet_totals.h"

namespace fleet {

struct input_file {
    std::string name;  // as given on the command line
    uint64_t bytes = 0;
    bool operator==(const input_file&) const = default;
};

struct run_manifest {
    std::vector<input_file> inputs;
    uint64_t shard = 0;        // this directory holds the trips whose index % shards == shard
    uint64_t shards = 1;
    bool complete = true;      // false when the run was interrupted
};

constexpr const char* TRIPS_CSV = "trips.csv";
constexpr const char* TRIPS_JSONL = "trips.jsonl";
constexpr const char* SKIPPED_CSV = "skipped.csv";
constexpr const char* SUMMARY_TXT = "summary.txt";
constexpr const char* FLEET_JSON = "fleet.json";

// Streams the rows into a directory (made if missing) and writes the
// summary and fleet.json at the end. Throws output_error naming the file.
class run_directory {
public:
    explicit run_directory(const std::filesystem::path& directory);

    void write_trip(const std::string& csv_row, const std::string& json_row);
    void write_skipped(const std::string& csv_row);
    // One file's rows at a time, for merge (rows end with their line break).
    void write_trip_csv(std::string_view row);
    void write_trip_json(std::string_view row);
    void finish(const run_manifest& manifest, const fleet_totals& totals);

private:
    std::filesystem::path directory_;
    std::ofstream trips_csv_, trips_jsonl_, skipped_csv_;
};

struct run_record {
    run_manifest manifest;
    fleet_totals totals;
};

// Reads DIR/fleet.json; throws input_error saying what is missing or wrong.
run_record read_run_record(const std::filesystem::path& directory);

}  // namespace fleet
