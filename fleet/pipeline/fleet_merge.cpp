/*
 * Joins the output directories of all shards of a run into one. merge_runs first reads every
 * shard's record, checks that together they make up one whole run and sums their totals, and only
 * then creates the output. interleave next merges each row file by index, through one row_stream a
 * shard that holds a single row at a time, and finish writes the summary and the record. Shards
 * that do not fit together, or rows out of order, end in input_error.
 */
#include "fleet/pipeline/fleet_merge.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <string>

#include <fmt/core.h>

#include "fleet/outputs/fleet_report.h"
#include "fleet/outputs/run_directory.h"
#include "fleet/outputs/trip_rows.h"
#include "fleet/trips/trip_reader.h"

namespace fleet {

namespace {

// Marks both a stream that has read no row yet and one that has no row left.
constexpr uint64_t NO_ROW = std::numeric_limits<uint64_t>::max();
// Must match how trip_json_row starts its line, with the index as the first key and no spaces.
constexpr std::string_view JSON_ROW_START = "{\"index\":";

// One shard's rows of one file, a line at a time, with the index each starts with.
class row_stream {
public:
    // Checks the header, if there is one, and loads the first row, so index() and row() can be
    // used at once. The prefix is kept as a view, so its text must outlive the stream.
    row_stream(const std::filesystem::path& file, std::string_view header, std::string_view prefix)
        : file_(file), in_(file, std::ios::binary), prefix_(prefix) {
        if (!in_) {
            throw input_error(fmt::format("{}: cannot be opened", file.string()));
        }
        if (!header.empty()) {
            std::string line;
            std::getline(in_, line);
            if (line + "\n" != header) {
                throw input_error(fmt::format("{}:1: not the header vq-fleet writes", file.string()));
            }
            line_number_ = 1;
        }
        advance();
    }

    [[nodiscard]] uint64_t index() const { return index_; }
    [[nodiscard]] const std::string& row() const { return row_; }

    void advance() {
        if (!std::getline(in_, row_)) {
            index_ = NO_ROW;
            return;
        }
        ++line_number_;
        // getline drops the line break, so it is put back; a last line that lacked one gains it.
        row_ += '\n';
        const std::string_view text(row_);
        if (!text.starts_with(prefix_)) {
            throw input_error(fmt::format("{}:{}: a row that does not start with its index", file_.string(), line_number_));
        }
        const char* digits = text.data() + prefix_.size();
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits, text.data() + text.size(), value);
        // Parsing stops at the first character that is not a digit, so "12,x" gives 12. The order
        // check is skipped for the first row, while index_ is still NO_ROW. After index 7, 9
        // passes but 7 or 5 throws: interleave sees only the next row of each stream and needs
        // them rising.
        if (error != std::errc{} || end == digits || (index_ != NO_ROW && value <= index_)) {
            throw input_error(fmt::format("{}:{}: a row index that is not a number above the row before it",
                                          file_.string(), line_number_));
        }
        index_ = value;
    }

private:
    std::filesystem::path file_;
    std::ifstream in_;
    std::string_view prefix_;
    std::string row_;
    uint64_t index_ = NO_ROW;
    uint64_t line_number_ = 0;
};

// Writes the lowest-indexed row among the streams' current ones and advances only that stream,
// until all are at their end. Streams with rows 0, 3 and 1, 4 come out as 0, 1, 3, 4. On equal
// indexes the shard given first goes first.
template <class Write>
void interleave(const std::vector<std::filesystem::path>& shards, const char* file, std::string_view header,
                std::string_view prefix, Write write) {
    std::vector<std::unique_ptr<row_stream>> streams;
    streams.reserve(shards.size());
    for (const std::filesystem::path& shard : shards) {
        streams.push_back(std::make_unique<row_stream>(shard / file, header, prefix));
    }
    while (true) {
        row_stream* next = nullptr;
        for (const auto& stream : streams) {
            if (stream->index() != NO_ROW && (next == nullptr || stream->index() < next->index())) {
                next = stream.get();
            }
        }
        if (next == nullptr) {
            return;
        }
        write(next->row());
        next->advance();
    }
}

}  // namespace

fleet_totals merge_runs(const std::vector<std::filesystem::path>& shards, const std::filesystem::path& out_dir,
                        const std::filesystem::path& report) {
    if (shards.empty()) {
        throw input_error("no shard directories to merge");
    }
    std::vector<run_record> records;
    records.reserve(shards.size());
    for (const std::filesystem::path& shard : shards) {
        records.push_back(read_run_record(shard));
    }
    const run_manifest& first = records.front().manifest;
    std::vector<bool> seen(first.shards, false);
    fleet_totals totals;
    for (size_t i = 0; i < records.size(); ++i) {
        const run_manifest& manifest = records[i].manifest;
        const std::string where = shards[i].string();
        if (!manifest.complete) {
            throw input_error(fmt::format("{}: the run was interrupted; run that shard again", where));
        }
        // Inputs must agree in name, size and order, as only then did the shards split the same
        // sequence of trips.
        if (manifest.shards != first.shards || manifest.inputs != first.inputs) {
            throw input_error(fmt::format("{}: a shard of another run than {} (other inputs or shard count)", where,
                                          shards.front().string()));
        }
        if (seen[manifest.shard]) {
            throw input_error(fmt::format("{}: shard {}/{} is given twice", where, manifest.shard, manifest.shards));
        }
        seen[manifest.shard] = true;
        totals.add(records[i].totals);
    }
    // An unset flag is a shard that was not given: with 0 and 2 of 3 shards present, this reports
    // 1/3.
    for (size_t shard = 0; shard < seen.size(); ++shard) {
        if (!seen[shard]) {
            throw input_error(fmt::format("shard {}/{} is missing", shard, first.shards));
        }
    }

    run_directory merged(out_dir);
    const std::string csv_header = trip_csv_header();
    const std::string skipped_header = skipped_csv_header();
    interleave(shards, TRIPS_CSV, csv_header, "", [&](const std::string& row) { merged.write_trip_csv(row); });
    interleave(shards, TRIPS_JSONL, "", JSON_ROW_START, [&](const std::string& row) { merged.write_trip_json(row); });
    interleave(shards, SKIPPED_CSV, skipped_header, "", [&](const std::string& row) { merged.write_skipped(row); });

    // The result is recorded as shard 0 of 1, like a run in one process; the inputs come from the
    // first record, which the others were found to match.
    run_manifest whole = first;
    whole.shard = 0;
    whole.shards = 1;
    merged.finish(whole, totals);
    if (!report.empty()) {
        write_fleet_report(report, totals, whole);
    }
    return totals;
}

}  // namespace fleet
