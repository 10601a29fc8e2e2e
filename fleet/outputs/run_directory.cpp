/*
 * Writes the output directory of a run or a merge and reads its record back. The constructor makes
 * the directory and opens the three row files, the write methods append finished rows as trips go
 * by, and finish closes those files and adds the summary and the record, so rows can no longer be
 * written after it. A failed write surfaces as output_error, while read_run_record turns whatever
 * is wrong with a record into input_error.
 */
#include "fleet/outputs/run_directory.h"

#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "fleet/outputs/summary_table.h"
#include "fleet/outputs/trip_rows.h"
#include "fleet/trips/trip_reader.h"
#include "fleet/trips/trip_writer.h"

namespace fleet {

namespace {

// read_run_record accepts this number only, so it has to change whenever fleet.json changes in a
// way that a reader of the old layout would misread.
constexpr int FORMAT_VERSION = 1;

// Truncates whatever an earlier run left in the file. Binary mode keeps line breaks as single
// bytes on every platform, which outputs that must be equal byte for byte need.
std::ofstream create(const std::filesystem::path& file, const std::string& header) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) {
        throw output_error(fmt::format("{}: cannot be created: {}", file.string(), std::strerror(errno)));
    }
    out << header;
    return out;
}

void check(const std::ofstream& out, const std::filesystem::path& file) {
    if (!out) {
        throw output_error(fmt::format("{}: could not be written", file.string()));
    }
}

// Rows may still sit in the stream's buffer, so a full disk can show for the first time when close
// flushes them; hence the check after closing, not before.
void close(std::ofstream& out, const std::filesystem::path& file) {
    out.close();
    check(out, file);
}

}  // namespace

run_directory::run_directory(const std::filesystem::path& directory) : directory_(directory) {
    std::error_code error;
    // A directory that already exists is not an error here, so a run can write into one made
    // beforehand.
    std::filesystem::create_directories(directory, error);
    if (error) {
        throw output_error(fmt::format("{}: cannot be made: {}", directory.string(), error.message()));
    }
    trips_csv_ = create(directory / TRIPS_CSV, trip_csv_header());
    trips_jsonl_ = create(directory / TRIPS_JSONL, "");
    skipped_csv_ = create(directory / SKIPPED_CSV, skipped_csv_header());
}

void run_directory::write_trip(const std::string& csv_row, const std::string& json_row) {
    trips_csv_ << csv_row;
    trips_jsonl_ << json_row;
    check(trips_csv_, directory_ / TRIPS_CSV);
    check(trips_jsonl_, directory_ / TRIPS_JSONL);
}

void run_directory::write_trip_csv(std::string_view row) {
    trips_csv_ << row;
    check(trips_csv_, directory_ / TRIPS_CSV);
}

void run_directory::write_trip_json(std::string_view row) {
    trips_jsonl_ << row;
    check(trips_jsonl_, directory_ / TRIPS_JSONL);
}

void run_directory::write_skipped(const std::string& csv_row) {
    skipped_csv_ << csv_row;
    check(skipped_csv_, directory_ / SKIPPED_CSV);
}

// The record goes last: a failure in the rows or the summary throws before fleet.json is created.
void run_directory::finish(const run_manifest& manifest, const fleet_totals& totals) {
    close(trips_csv_, directory_ / TRIPS_CSV);
    close(trips_jsonl_, directory_ / TRIPS_JSONL);
    close(skipped_csv_, directory_ / SKIPPED_CSV);

    std::ofstream summary = create(directory_ / SUMMARY_TXT, summary_table(totals));
    close(summary, directory_ / SUMMARY_TXT);

    nlohmann::json record;
    record["format"] = FORMAT_VERSION;
    nlohmann::json inputs = nlohmann::json::array();
    for (const input_file& input : manifest.inputs) {
        inputs.push_back({{"name", input.name}, {"bytes", input.bytes}});
    }
    record["inputs"] = inputs;
    record["shard"] = manifest.shard;
    record["shards"] = manifest.shards;
    record["complete"] = manifest.complete;
    record["totals"] = totals_to_json(totals);
    std::ofstream json = create(directory_ / FLEET_JSON, record.dump(1) + "\n");
    close(json, directory_ / FLEET_JSON);
}

run_record read_run_record(const std::filesystem::path& directory) {
    const std::filesystem::path file = directory / FLEET_JSON;
    std::ifstream in(file);
    if (!in) {
        throw input_error(fmt::format("{}: cannot be opened (is {} the output directory of a run?)", file.string(),
                                      directory.string()));
    }
    run_record record;
    // Syntax errors, missing keys, wrong types and the version mismatch below all end in the one
    // catch, which adds the file's name.
    try {
        const nlohmann::json json = nlohmann::json::parse(in);
        if (json.at("format").get<int>() != FORMAT_VERSION) {
            throw std::runtime_error("written by another version of vq-fleet");
        }
        for (const auto& input : json.at("inputs")) {
            record.manifest.inputs.push_back({input.at("name").get<std::string>(), input.at("bytes").get<uint64_t>()});
        }
        record.manifest.shard = json.at("shard").get<uint64_t>();
        record.manifest.shards = json.at("shards").get<uint64_t>();
        record.manifest.complete = json.at("complete").get<bool>();
        record.totals = totals_from_json(json.at("totals"));
    } catch (const std::exception& e) {
        throw input_error(fmt::format("{}: not a vq-fleet record: {}", file.string(), e.what()));
    }
    return record;
}

}  // namespace fleet
