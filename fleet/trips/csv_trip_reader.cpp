/*
 * Turns CSV rows into trips by reading ahead until the trip id changes. The constructor maps the
 * header's names to column positions, which read_point later uses to index each row's fields.
 * next() splits the row in line_ into fields_, lets take_row add it to current_, and returns
 * through finish_trip once a row of another id or the end of the file arrives. That row of another
 * id stays in line_ with row_waiting_ set and opens the next trip on the following call. A bad row
 * does not throw: the rest of its trip is consumed and the trip comes out as a bad_trip.
 */
#include "fleet/trips/csv_trip_reader.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "fleet/trips/iso_time.h"

namespace fleet {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for most negative values,
    // which a plain char holding a non-ASCII byte can be.
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The result is a view into `text`, so the caller's string must outlive it. A string of blanks
// comes back empty, which is how read_row recognises a blank line.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Reads the quoted field whose opening quote is at `at` into `field`; the
// position after its closing quote, or npos when the line ends first.
size_t read_quoted(std::string_view line, size_t at, std::string& field) {
    ++at;
    while (at < line.size()) {
        const size_t quote = line.find('"', at);
        if (quote == std::string_view::npos) {
            return std::string_view::npos;
        }
        field.append(line.substr(at, quote - at));
        // A quote followed by another is a literal quote and reading goes on after the pair;
        // otherwise it ends the field. For `"a""b"` the first pass appends a and one quote and
        // moves to 4, the second appends b and returns 6, the line's length.
        if (quote + 1 >= line.size() || line[quote + 1] != '"') {
            return quote + 1;
        }
        field += '"';
        at = quote + 2;
    }
    return std::string_view::npos;
}

}  // namespace

std::string split_csv_line(std::string_view line, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    size_t at = 0;
    while (true) {
        field.clear();
        if (at < line.size() && line[at] == '"') {
            at = read_quoted(line, at, field);
            if (at == std::string_view::npos) {
                return "a quoted field is not closed on its line";
            }
            if (at < line.size() && line[at] != ',') {
                return "text after a quoted field";
            }
        } else {
            // With no comma left, find gives npos and min turns it into the line's end. A comma at
            // the very end leaves `at` equal to the size, so one more pass adds an empty field:
            // `a,b,` gives three fields, and an empty line gives one.
            const size_t stop = std::min(line.find(',', at), line.size());
            field.assign(line.substr(at, stop - at));
            at = stop;
        }
        fields.push_back(field);
        if (at >= line.size()) {
            return {};
        }
        ++at;  // the comma
    }
}

csv_trip_reader::csv_trip_reader(const std::filesystem::path& file) : file_(file.string()), in_(file) {
    if (!in_) {
        throw input_error(fmt::format("{}: cannot be opened", file_));
    }
    if (!read_row()) {
        throw input_error(fmt::format("{}: empty, expected a header trip_id,time,latitude,longitude", file_));
    }
    if (const std::string problem = split_csv_line(line_, fields_); !problem.empty()) {
        throw input_error(fmt::format("{}:{}: header: {}", file_, line_number_, problem));
    }
    const struct {
        const char* name;
        size_t* column;
    } wanted[] = {{"trip_id", &id_column_}, {"time", &time_column_}, {"latitude", &latitude_column_},
                  {"longitude", &longitude_column_}};
    // The first matching name wins when a header repeats one. columns_needed_ ends as the highest
    // of the four positions plus one: with longitude furthest right at index 6, a row needs at
    // least 7 fields.
    for (const auto& column : wanted) {
        const auto found = std::ranges::find_if(
            fields_, [&](const std::string& field) { return lowered(trimmed(field)) == column.name; });
        if (found == fields_.end()) {
            throw input_error(fmt::format("{}:{}: the header has no {} column (expected trip_id,time,latitude,longitude)",
                                          file_, line_number_, column.name));
        }
        *column.column = static_cast<size_t>(found - fields_.begin());
        columns_needed_ = std::max(columns_needed_, *column.column + 1);
    }
}

bool csv_trip_reader::read_line() {
    if (!std::getline(in_, line_)) {
        return false;
    }
    // The 1 stands for the newline getline removes; counting before the '\r' is dropped keeps both
    // bytes of a CRLF ending in the total.
    bytes_read_ += line_.size() + 1;
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') {
        line_.pop_back();
    }
    return true;
}

bool csv_trip_reader::read_row() {
    while (read_line()) {
        if (!trimmed(line_).empty()) {
            return true;
        }
    }
    return false;
}

std::optional<read_item> csv_trip_reader::next() {
    while (true) {
        if (!row_waiting_ && !read_row()) {
            return finish_trip();
        }
        row_waiting_ = false;
        const std::string problem = split_csv_line(line_, fields_);
        // A row that splits tells its trip by its id; one that does not belongs to the trip in progress.
        const bool id_known = problem.empty() && fields_.size() > id_column_;
        const std::string id = id_known ? std::string(trimmed(fields_[id_column_])) : current_.id;
        if (in_trip_ && id != current_.id) {
            // line_ and line_number_ stay put, so the next call splits this same row again and the
            // new trip gets its line as the source.
            row_waiting_ = true;
            return finish_trip();
        }
        take_row(id, problem);
    }
}

void csv_trip_reader::take_row(const std::string& id, const std::string& split_problem) {
    if (!in_trip_) {
        in_trip_ = true;
        current_ = trip{.id = id, .source = {file_, line_number_}, .points = {}};
        current_bad_ = false;
    }
    if (current_bad_) {
        return;  // the rest of a skipped trip
    }
    trip_point point;
    if (std::string problem = read_point(id, split_problem, point); !problem.empty()) {
        current_bad_ = true;
        problem_ = bad_trip{.id = current_.id, .where = {file_, line_number_}, .reason = std::move(problem)};
        return;
    }
    current_.points.push_back(point);
}

std::string csv_trip_reader::read_point(const std::string& id, const std::string& split_problem,
                                        trip_point& point) const {
    if (!split_problem.empty()) {
        return split_problem;
    }
    // Must come before the column lookups below, which index fields_ unchecked; columns_needed_
    // covers the rightmost of them.
    if (fields_.size() < columns_needed_) {
        return fmt::format("{} fields, expected at least {}", fields_.size(), columns_needed_);
    }
    if (id.empty()) {
        return "no trip_id";
    }
    const auto time = parse_time_ms(trimmed(fields_[time_column_]));
    const auto latitude = parse_degrees(trimmed(fields_[latitude_column_]));
    const auto longitude = parse_degrees(trimmed(fields_[longitude_column_]));
    if (!time) {
        return fmt::format("time \"{}\" is neither an ISO 8601 time nor seconds since 1970", fields_[time_column_]);
    }
    if (!latitude) {
        return fmt::format("latitude \"{}\" is not a number", fields_[latitude_column_]);
    }
    if (!longitude) {
        return fmt::format("longitude \"{}\" is not a number", fields_[longitude_column_]);
    }
    point = {.time_ms = *time, .latitude = *latitude, .longitude = *longitude};
    return point_problem(current_, point);
}

std::optional<read_item> csv_trip_reader::finish_trip() {
    if (!in_trip_) {
        return std::nullopt;
    }
    // Cleared first so that a call after the last trip returns nullopt, and so that take_row
    // rebuilds current_, which may be left moved-from below, before adding points to it.
    in_trip_ = false;
    if (current_bad_) {
        return read_item{std::move(problem_)};
    }
    if (current_.points.size() < MIN_POINTS) {
        return read_item{bad_trip{.id = current_.id,
                                  .where = current_.source,
                                  .reason = fmt::format("a trip needs at least {} points, this one has {}", MIN_POINTS,
                                                        current_.points.size())}};
    }
    return read_item{std::move(current_)};
}

}  // namespace fleet
