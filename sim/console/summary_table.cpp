/*
 * Prints the end-of-ride report from a ride_summary: a headline, a table of zones, a line of
 * counts, then the monitor findings and the expectation verdicts. The totals arrive already worked
 * out, and the code here only formats them.
 */
#include "sim/console/summary_table.h"

#include <fmt/core.h>

namespace vqsim {

namespace {

void print_findings(std::FILE* out, const ride_summary& summary) {
    if (summary.findings.empty()) {
        fmt::print(out, "Safety monitors: nothing found\n");
        return;
    }
    fmt::print(out, "Safety monitors: {} finding{}\n", summary.findings.size(), summary.findings.size() == 1 ? "" : "s");
    for (const monitor_finding& finding : summary.findings) {
        fmt::print(out, "  {}\n", finding.text);
    }
}

const char* verdict(const expectation_result& result) {
    // Tested first, so an undecided result reads as such whatever passed holds.
    if (result.undecided) {
        return "UNDECIDED";
    }
    return result.passed ? "pass" : "FAIL";
}

void print_expectations(std::FILE* out, const ride_summary& summary) {
    // Without expectations even the heading is left out, whereas print_findings says that nothing
    // was found.
    if (summary.expectations.empty()) {
        return;
    }
    fmt::print(out, "Expectations:\n");
    for (const expectation_result& result : summary.expectations) {
        // The colon follows passed, not the verdict, so an undecided result that has not passed
        // gets one too.
        fmt::print(out, "  {}  {}{}{}\n", verdict(result), result.description, result.passed ? "" : ": ",
                   result.detail);
    }
}

}  // namespace

void print_summary(std::FILE* out, const ride_summary& summary) {
    fmt::print(out, "\n{}: {:.1f} s, {} cycles, {:.1f} m, top speed {:.2f} {}\n", summary.scenario_name,
               summary.duration_s, summary.cycles, summary.distance_m, summary.top_speed, summary.speed_unit);
    // The widths take in the units of the rows below: 11 for distance is 9 plus " m", 10 for time
    // is 8 plus " s".
    fmt::print(out, "  {:<15} {:>11} {:>10} {:>11}\n", "zone", "distance", "time", "top speed");
    // The rows add up to the whole ride: the splash first, then each zone's cycles.
    fmt::print(out, "  {:<15} {:>9.1f} m {:>8.1f} s {:>7.2f} {}\n", "start-up", 0.0, summary.startup_s, 0.0,
               summary.speed_unit);
    for (const hostkit::zone zone : hostkit::ZONES) {
        const zone_totals& totals = summary.per_zone[hostkit::zone_index(zone)];
        fmt::print(out, "  {:<15} {:>9.1f} m {:>8.1f} s {:>7.2f} {}\n", zone_name(zone), totals.distance_m,
                   totals.time_s, totals.top_speed, summary.speed_unit);
    }
    // A negative alert time stands for no alert; 0.0 is an alert at the start and prints as "at
    // 0.000 s".
    fmt::print(out, "  refusals {}, lock changes {}, alert {}\n", summary.refusals, summary.lock_changes,
               summary.alert_time_s >= 0.0 ? fmt::format("at {:.3f} s", summary.alert_time_s) : "never");
    print_findings(out, summary);
    print_expectations(out, summary);
}

}  // namespace vqsim
