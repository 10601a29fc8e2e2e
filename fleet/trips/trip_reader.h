// Reading trips one at a time from a file, so a file of a million trips
// streams through in the memory of one. A problem inside a trip skips that
// trip (it comes out as a bad_trip); only a file that cannot be read at all
// throws input_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

#include "fleet/trips/trip.h"

namespace fleet {

class input_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using read_item = std::variant<trip, bad_trip>;

class trip_reader {
public:
    trip_reader() = default;
    trip_reader(const trip_reader&) = delete;
    trip_reader& operator=(const trip_reader&) = delete;
    virtual ~trip_reader() = default;

    // The next trip of the file, in file order; nullopt at its end.
    virtual std::optional<read_item> next() = 0;
    // How far into the file reading has come, for the progress bar.
    [[nodiscard]] virtual uint64_t bytes_read() const = 0;
};

// A GPX file (one trip per track) or a CSV of points, by the file's
// extension (.gpx, .csv). Throws input_error when the file cannot be opened.
std::unique_ptr<trip_reader> open_trip_file(const std::filesystem::path& file);

}  // namespace fleet
