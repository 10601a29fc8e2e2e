// The simulator's file outputs, each an observer of the ride.
#pragma once

#include <filesystem>
#include <memory>

#include "sim/record/ride_observer.h"

namespace vqsim {

// One row per cycle: the fields of cycle_sample.
std::unique_ptr<ride_observer> make_csv_trace(const std::filesystem::path& path);
// One JSON object per line for every host call the controller made.
std::unique_ptr<ride_observer> make_jsonl_trace(const std::filesystem::path& path);
// Value Change Dump of pins, motor, speed and zone, for a waveform viewer.
std::unique_ptr<ride_observer> make_vcd_trace(const std::filesystem::path& path);
// One self-contained HTML page: timeline chart and map of the ride.
std::unique_ptr<ride_observer> make_html_report(const std::filesystem::path& path);
// The expectations as JUnit XML, one test case each, for CI systems.
std::unique_ptr<ride_observer> make_junit_report(const std::filesystem::path& path);
// The ride as GeoJSON for map tools: the zones, the route ridden, the fixes
// the receiver got wrong and the safety monitors' findings.
std::unique_ptr<ride_observer> make_geojson_export(const std::filesystem::path& path);

}  // namespace vqsim
