// Trips from a CSV of points: a header naming trip_id, time, latitude and
// longitude (in any order; other columns are ignored), then one row per
// point. A trip's rows are consecutive and in time order; a trip id seen
// again after another trip starts a new trip of the same id.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "fleet/trips/trip_reader.h"

namespace fleet {

class csv_trip_reader final : public trip_reader {
public:
    // Reads the header; throws input_error when the file cannot be opened or
    // its header lacks one of the four columns.
    explicit csv_trip_reader(const std::filesystem::path& file);

    std::optional<read_item> next() override;
    [[nodiscard]] uint64_t bytes_read() const override { return bytes_read_; }

private:
    bool read_line();
    // The next line that is not blank into line_; false at the end of the file.
    bool read_row();
    // Adds the row split into fields_ to the trip in progress, starting one
    // for `id` if none is; a row with a problem makes that trip bad.
    void take_row(const std::string& id, const std::string& split_problem);
    // The problem of the row in fields_, or "" with `point` read from it.
    std::string read_point(const std::string& id, const std::string& split_problem, trip_point& point) const;
    std::optional<read_item> finish_trip();

    std::string file_;
    std::ifstream in_;
    std::string line_;
    uint64_t line_number_ = 0;
    uint64_t bytes_read_ = 0;
    bool row_waiting_ = false;  // line_ holds the first row of the next trip

    size_t id_column_ = 0, time_column_ = 0, latitude_column_ = 0, longitude_column_ = 0, columns_needed_ = 0;
    std::vector<std::string> fields_;

    bool in_trip_ = false;
    trip current_;
    bool current_bad_ = false;
    bad_trip problem_;
};

// Splits one CSV line into fields (RFC 4180 quoting, "" for a quote inside
// quotes). Returns the problem, or "" when the line splits cleanly.
std::string split_csv_line(std::string_view line, std::vector<std::string>& fields);

}  // namespace fleet
