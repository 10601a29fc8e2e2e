// The fleet report: one self-contained HTML page (inline SVG and CSS, no
// script or font from anywhere) with the summary, the distributions of trip
// times and of the time the controller added, the lock outcomes, and a map
// of the zones with where parking was refused, where riders were stopped,
// where time was lost and where the trips ended locked.
#pragma once

#include <filesystem>

#include "fleet/outputs/fleet_totals.h"
#include "fleet/outputs/run_directory.h"

namespace fleet {

std::string fleet_report(const fleet_totals& totals, const run_manifest& manifest);
// Throws output_error when the file cannot be written.
void write_fleet_report(const std::filesystem::path& file, const fleet_totals& totals, const run_manifest& manifest);

}  // namespace fleet
