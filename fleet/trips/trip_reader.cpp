/*
 * Chooses the reader for a trip file from its extension alone, ignoring case, without looking at
 * the content.
 */
#include "fleet/trips/trip_reader.h"

#include <algorithm>
#include <cctype>

#include <fmt/core.h>

#include "fleet/trips/csv_trip_reader.h"
#include "fleet/trips/gpx_trip_reader.h"

namespace fleet {

std::unique_ptr<trip_reader> open_trip_file(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF, which a plain char may hold.
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".gpx") {
        return std::make_unique<gpx_trip_reader>(file);
    }
    if (extension == ".csv") {
        return std::make_unique<csv_trip_reader>(file);
    }
    throw input_error(fmt::format("{}: unknown trip file type (expected .gpx or .csv)", file.string()));
}

}  // namespace fleet
