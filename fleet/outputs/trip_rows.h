// The per-trip rows: trips.csv (one line per trip, flat columns) and
// trips.jsonl (one JSON object per line, with the lists: every refusal,
// every monitor's findings), and skipped.csv for the trips that could not be
// read. Every row starts with the trip's index in the input, which is how
// merge interleaves the rows of shards.
#pragma once

#include <string>

#include "fleet/ride/trip_result.h"
#include "fleet/trips/trip.h"

namespace fleet {

std::string trip_csv_header();
std::string trip_csv_row(const trip_result& result);
std::string trip_json_row(const trip_result& result);

std::string skipped_csv_header();
std::string skipped_csv_row(uint64_t index, const bad_trip& bad);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string csv_field(std::string_view text);

}  // namespace fleet
