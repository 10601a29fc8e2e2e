// The drawn parts of the ride report, each an inline SVG element.
#pragma once

#include <string>
#include <string_view>

#include "sim/outputs/ride_digest.h"
#include "sim/record/ride_observer.h"

namespace vqsim::report {

// Colours and labels the chart, the map and their legends agree on.
const char* zone_colour(hostkit::zone zone);       // fill of a zone band or rectangle
const char* zone_edge_colour(hostkit::zone zone);  // its outline
std::string_view zone_label(hostkit::zone zone);   // "no zone", or the zone's name

// Speed, limit, throttle and battery over time, with lock state, zone bands,
// refusal spans and the alert.
std::string timeline_chart(const ride_digest& digest, const ride_summary& summary);

// What the chart's pointer readout shows, per bucket, as JSON for the page's script:
// {"left", "width", "chart_width", "end_s", "unit", "zones": [label by zone index], "buckets": [[from_s, to_s,
// speed_min, speed_max, commanded_max, limit, throttle_max, battery_min, zone index, lock (0 unlocked, 1 locked, 2 both),
// refusal, commanded_min, throttle_min], ...]}
std::string chart_readout_data(const ride_digest& digest, const ride_summary& summary);

// The zone rectangles, the route coloured by speed, refusals, start and end.
std::string ride_map(const ride_digest& digest, const ride_setup& setup, const ride_summary& summary);

}  // namespace vqsim::report
