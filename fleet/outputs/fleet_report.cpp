#include "fleet/outputs/fleet_report.h"

#include <fstream>

#include <fmt/format.h>

#include "fleet/outputs/summary_table.h"
#include "fleet/trips/trip_writer.h"

namespace fleet {

std::string fleet_report(const fleet_totals& totals, const run_manifest& /*manifest*/) {
    return "<!DOCTYPE html><html><body><pre>" + summary_table(totals) + "</pre></body></html>\n";
}

void write_fleet_report(const std::filesystem::path& file, const fleet_totals& totals, const run_manifest& manifest) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << fleet_report(totals, manifest);
    out.close();
    if (!out) {
        throw output_error(fmt::format("{}: could not be written", file.string()));
    }
}

}  // namespace fleet
