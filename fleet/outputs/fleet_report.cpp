/*
 * Builds the fleet report as one HTML string with inline CSS and SVG and no script, then writes it
 * to a file. fleet_report composes the page from top to bottom; its helpers return a fragment or
 * append to the string they are given. The map layers share one map_projection, so their marks
 * line up. The totals and the manifest are read and not changed. Input names, monitor names, bin
 * labels and the summary text pass through escape before they enter the markup.
 */
#include "fleet/outputs/fleet_report.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "fleet/outputs/summary_table.h"
#include "fleet/trips/fleet_area.h"
#include "fleet/trips/trip_writer.h"
#include "sim/monitors/monitor_finding.h"
#include "sim/outputs/report_parts.h"
#include "sim/outputs/report_text.h"
#include "sim/record/ground_distance.h"

namespace fleet {

namespace {

using vqsim::report::escape;

// Both in SVG units. The projected area is inset by the margin on its four sides, and the scale
// bar is drawn in the bottom margin.
constexpr double MAP_WIDTH = 960;
constexpr double MAP_MARGIN = 30;
constexpr double MS_PER_MINUTE = 60000.0;
constexpr double MS_PER_HOUR = 3600000.0;

// North up, longitude scaled by the cosine of the middle latitude.
class map_projection {
public:
    // The width is fixed and the height follows from it. `scale_` is the number of pixels per
    // degree of latitude, chosen so that the longitude span, shrunk by the cosine, fills 960 - 2 *
    // 30 = 900 units. Using the same scale for the height keeps distances alike in both directions
    // at the middle latitude.
    map_projection() : area_(fleet_area()) {
        const double mid = (area_.south + area_.north) / 2.0 * std::numbers::pi / 180.0;
        const double wide = (area_.east - area_.west) * std::cos(mid);
        const double tall = area_.north - area_.south;
        scale_ = (MAP_WIDTH - 2 * MAP_MARGIN) / wide;
        cos_ = std::cos(mid);
        height_ = tall * scale_ + 2 * MAP_MARGIN;
        // One degree of latitude covers `scale_` pixels. Thanks to the cosine in x() the result
        // also holds from west to east, so the horizontal scale bar can use it.
        metres_per_pixel_ = vqsim::METRES_PER_DEGREE / scale_;
    }
    [[nodiscard]] double x(double longitude) const { return MAP_MARGIN + (longitude - area_.west) * cos_ * scale_; }
    // SVG's y grows downwards, so the distance is measured from the north edge: the northern bound
    // lands at 30 and the southern one at height - 30.
    [[nodiscard]] double y(double latitude) const { return MAP_MARGIN + (area_.north - latitude) * scale_; }
    [[nodiscard]] double height() const { return height_; }
    [[nodiscard]] double metres_per_pixel() const { return metres_per_pixel_; }
    // The middle of a grid cell and its size on the map.
    [[nodiscard]] double cell_x(size_t column) const {
        // The added half moves from the cell's edge to its middle, so column 0 is centred half a
        // cell east of the west bound.
        return x(area_.west + (static_cast<double>(column) + 0.5) * (area_.east - area_.west) / place_grid::COLUMNS);
    }
    // Row 0 is the southernmost row and therefore comes out lowest on the map.
    [[nodiscard]] double cell_y(size_t row) const {
        return y(area_.south + (static_cast<double>(row) + 0.5) * (area_.north - area_.south) / place_grid::ROWS);
    }
    [[nodiscard]] double cell_width() const { return (area_.east - area_.west) * cos_ * scale_ / place_grid::COLUMNS; }
    [[nodiscard]] double cell_height() const { return (area_.north - area_.south) * scale_ / place_grid::ROWS; }

private:
    // Held by reference, so the object behind fleet_area() has to outlive the projection.
    const area_bounds& area_;
    double scale_ = 1.0, cos_ = 1.0, height_ = 0.0, metres_per_pixel_ = 1.0;
};

// 3 of 8 give 37.5. A whole of 0 gives 0.0 instead of a division by zero, so a run without ridden
// trips still has a percentage to show.
double share_pct(uint64_t part, uint64_t whole) {
    return whole == 0 ? 0.0 : static_cast<double>(part) * 100.0 / static_cast<double>(whole);
}

// The largest cell, which the marks of the layer are scaled by. A layer without cells counts as 0,
// since the result of max_element on an empty range must not be dereferenced.
int64_t layer_max(const fleet_totals& t, map_layer layer) {
    const auto& cells = t.map.layers[static_cast<size_t>(layer)];
    return cells.empty() ? 0 : *std::ranges::max_element(cells);
}

// The zones as filled rectangles under every layer.
void add_zone_fills(std::string& svg, const map_projection& map) {
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        const double x0 = map.x(box.longitude_from);
        const double x1 = map.x(box.longitude_to);
        // The northern bound gives the smaller y, so it is the top of the rectangle. The other way
        // round the height would be negative, which SVG does not draw.
        const double y0 = map.y(box.latitude_to);
        const double y1 = map.y(box.latitude_from);
        fmt::format_to(std::back_inserter(svg),
                       R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"/>)", x0, y0, x1 - x0,
                       y1 - y0, vqsim::report::zone_colour(box.area));
    }
}

// Time lost: a cell's shade grows with the seconds lost there, on a square-root scale.
void add_time_lost_layer(std::string& svg, const fleet_totals& t, const map_projection& map) {
    // This is 0 when no time was lost anywhere. The division further down is not reached then,
    // because cells at 0 or below are skipped.
    const double lost_max = static_cast<double>(layer_max(t, map_layer::time_lost_ms));
    svg += R"(<g class="layer lost">)";
    for (size_t row = 0; row < place_grid::ROWS; ++row) {
        for (size_t column = 0; column < place_grid::COLUMNS; ++column) {
            const auto lost = static_cast<double>(t.map.at(map_layer::time_lost_ms, column, row));
            if (lost <= 0.0) {
                continue;
            }
            // The opacity runs from 0.08 to 0.80. The square root lifts the low end: a cell with a
            // quarter of the maximum gets 0.08 + 0.72 * 0.5 = 0.44, where a linear scale would
            // give 0.26. cell_x and cell_y are the cell's middle, so half a cell is taken off to
            // get its corner. The title turns milliseconds into seconds.
            fmt::format_to(std::back_inserter(svg),
                           R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="#e8590c" fill-opacity="{:.2f}">)"
                           R"(<title>{:.0f} s lost here</title></rect>)",
                           map.cell_x(column) - map.cell_width() / 2, map.cell_y(row) - map.cell_height() / 2,
                           map.cell_width(), map.cell_height(), 0.08 + 0.72 * std::sqrt(lost / lost_max),
                           lost / 1000.0);
        }
    }
    svg += "</g>";
}

// One layer of counts, its CSS class and what a mark's title says of its count.
struct count_layer {
    map_layer layer;
    // Has to match a `.layer` rule in STYLE, which colours the circles, and the `#show-` rule that
    // hides the layer when its checkbox is cleared.
    const char* css;
    const char* what;
};

// Counts as circles whose area follows the count.
void add_count_layer(std::string& svg, const fleet_totals& t, const map_projection& map, const count_layer& shown) {
    // The floor of 1 keeps the divisor positive even for a layer that holds nothing.
    const double most = static_cast<double>(std::max<int64_t>(1, layer_max(t, shown.layer)));
    fmt::format_to(std::back_inserter(svg), R"(<g class="layer {}">)", shown.css);
    for (size_t row = 0; row < place_grid::ROWS; ++row) {
        for (size_t column = 0; column < place_grid::COLUMNS; ++column) {
            const int64_t count = t.map.at(shown.layer, column, row);
            if (count <= 0) {
                continue;
            }
            // The fixed 2.5 keeps a small count visible, and the largest count gets a radius of
            // 10. With a maximum of 100, a count of 25 gives 2.5 + 7.5 * 0.5 = 6.25.
            fmt::format_to(std::back_inserter(svg), R"(<circle cx="{:.1f}" cy="{:.1f}" r="{:.1f}"><title>{} {}</title></circle>)",
                           map.cell_x(column), map.cell_y(row),
                           2.5 + 7.5 * std::sqrt(static_cast<double>(count) / most), count, shown.what);
        }
    }
    svg += "</g>";
}

// The zones' edges and names over the layers, so the marks never hide them.
void add_zone_edges(std::string& svg, const map_projection& map) {
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        // The corners are worked out as in add_zone_fills, so the outline lies exactly on the
        // fill. The name starts 4 units to the right of the eastern edge, near the top.
        const double x0 = map.x(box.longitude_from);
        const double x1 = map.x(box.longitude_to);
        const double y0 = map.y(box.latitude_to);
        const double y1 = map.y(box.latitude_from);
        fmt::format_to(std::back_inserter(svg),
                       R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="none" stroke="{}" stroke-width="2">)"
                       R"(<title>{} zone</title></rect>)"
                       R"(<text x="{:.1f}" y="{:.1f}" class="zone-label" fill="{}">{} zone</text>)",
                       x0, y0, x1 - x0, y1 - y0, vqsim::report::zone_edge_colour(box.area), hostkit::zone_name(box.area),
                       x1 + 4, y0 + 12, vqsim::report::zone_edge_colour(box.area), hostkit::zone_name(box.area));
    }
}

// Scale bar of a round number of metres, bottom left.
void add_scale_bar(std::string& svg, const map_projection& map) {
    // nice_step gets the metres that 200 pixels cover, and the bar's length is then worked back
    // from its result, so that bar and label agree. At 5 m per pixel it is asked about 1000 m; a
    // step of 1000 would give a bar of 200 pixels, one of 500 a bar of 100.
    const double bar_m = vqsim::report::nice_step(map.metres_per_pixel() * 200, 1);
    const double bar_px = bar_m / map.metres_per_pixel();
    const double bar_y = map.height() - 12;
    fmt::format_to(std::back_inserter(svg),
                   R"(<line x1="{0:.1f}" y1="{1:.1f}" x2="{2:.1f}" y2="{1:.1f}" stroke="#333" stroke-width="3"/>)"
                   R"(<text x="{0:.1f}" y="{3:.1f}" class="axis">{4:g} m</text>)",
                   MAP_MARGIN, bar_y, MAP_MARGIN + bar_px, bar_y - 6, bar_m);
}

std::string fleet_map(const fleet_totals& t) {
    const map_projection map;
    std::string svg;
    fmt::format_to(std::back_inserter(svg), R"(<svg class="map" viewBox="0 0 {0:.0f} {1:.0f}" width="{0:.0f}" height="{1:.0f}" role="img" )"
                        R"(aria-label="map of the zones with refusals, stops and time lost">)",
                   MAP_WIDTH, map.height());
    // The whole picture, margins included, starts in the colour of ground outside the zones.
    fmt::format_to(std::back_inserter(svg), R"(<rect x="0" y="0" width="{:.0f}" height="{:.0f}" fill="{}"/>)", MAP_WIDTH, map.height(),
                   vqsim::report::zone_colour(hostkit::zone::none));
    // SVG paints in document order, so the order of these calls is the stacking from bottom to
    // top. Trips locked lie under the other circles and wrong locks lie over them; changing the
    // order changes which marks stay visible where cells coincide.
    add_zone_fills(svg, map);
    add_time_lost_layer(svg, t, map);

    add_count_layer(svg, t, map, {map_layer::locked, "locked", "trips locked here"});
    add_count_layer(svg, t, map, {map_layer::refused_no_parking, "refused", "refused parking here"});
    add_count_layer(svg, t, map, {map_layer::refused_too_fast, "too-fast", "refused as too fast here"});
    add_count_layer(svg, t, map, {map_layer::stopped, "stopped", "riders stopped here"});
    add_count_layer(svg, t, map, {map_layer::locked_in_no_parking, "wrong-lock", "locked in the no-parking zone here (a wrong fix)"});

    add_zone_edges(svg, map);
    add_scale_bar(svg, map);
    svg += "</svg>\n";
    return svg;
}

// Bars over bins, one series or two side by side.
std::string bar_chart(const std::vector<std::string>& labels, const std::vector<std::vector<uint64_t>>& series,
                      const std::vector<const char*>& colours, const std::vector<const char*>& names,
                      const char* x_title) {
    // Needs at least one label and one series. Each series must have a value for each label, and
    // colours and names an entry for each series, because they are indexed in step.
    constexpr double WIDTH = 960;
    constexpr double HEIGHT = 260;
    constexpr double LEFT = 60;
    constexpr double RIGHT = 20;
    constexpr double TOP = 30;
    constexpr double BOTTOM = 50;
    // Starting at 1 gives a chart of zeros a positive axis to divide by.
    uint64_t most = 1;
    for (const auto& values : series) {
        most = std::max(most, *std::ranges::max_element(values));
    }
    const double step = vqsim::report::nice_step(static_cast<double>(most), 4);
    // Rounds up to a whole number of steps, so the tallest bar ends at or below the top grid line:
    // a maximum of 47 with a step of 20 gives ceil(2.35) * 20 = 60.
    const double top_value = std::ceil(static_cast<double>(most) / step) * step;
    const double plot_w = WIDTH - LEFT - RIGHT;
    const double plot_h = HEIGHT - TOP - BOTTOM;
    const double bin_w = plot_w / static_cast<double>(labels.size());
    // The bars of a bin share 80% of its width, and the other 20% is split into a gap on either
    // side. With 20 labels and two series a bin is 880 / 20 = 44 wide and a bar 17.6.
    const double bar_w = bin_w * 0.8 / static_cast<double>(series.size());
    std::string svg;
    fmt::format_to(std::back_inserter(svg), R"(<svg class="chart" viewBox="0 0 {0:.0f} {1:.0f}" width="{0:.0f}" height="{1:.0f}">)", WIDTH,
                   HEIGHT);
    // Each tick the sum of the steps before it, as the labels have always been.
    double tick = 0;
    // The half step of slack lets the top line through even when the running sum ends slightly
    // above top_value, and is too small to let a further one in.
    while (tick <= top_value + step / 2) {
        const double y = TOP + plot_h - tick / top_value * plot_h;
        fmt::format_to(std::back_inserter(svg),
                       R"(<line x1="{0:.0f}" y1="{1:.1f}" x2="{2:.0f}" y2="{1:.1f}" class="grid"/>)"
                       R"(<text x="{3:.0f}" y="{4:.1f}" class="axis" text-anchor="end">{5:g}</text>)",
                       LEFT, y, WIDTH - RIGHT, LEFT - 6, y + 4, tick);
        tick += step;
    }
    for (size_t bin = 0; bin < labels.size(); ++bin) {
        for (size_t s = 0; s < series.size(); ++s) {
            const double value = static_cast<double>(series[s][bin]);
            const double h = value / top_value * plot_h;
            // Bars stand on y = 30 + 180 = 210 and are drawn from their top down, so a value of
            // half the axis is 90 high and starts at y = 120.
            fmt::format_to(std::back_inserter(svg),
                           R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}"><title>{}: {} trips, {}</title></rect>)",
                           LEFT + static_cast<double>(bin) * bin_w + bin_w * 0.1 + static_cast<double>(s) * bar_w,
                           TOP + plot_h - h, bar_w, h, colours[s], names[s], series[s][bin], escape(labels[bin]));
        }
        // Thins out the labels so that they do not run into each other. The division is a
        // whole-number one: up to 29 bins each label is written, and with 45 bins every third.
        const size_t every = std::max<size_t>(1, labels.size() / 15);
        if (bin % every == 0) {
            fmt::format_to(std::back_inserter(svg), R"(<text x="{:.1f}" y="{:.0f}" class="axis" text-anchor="middle">{}</text>)",
                           LEFT + (static_cast<double>(bin) + 0.5) * bin_w, TOP + plot_h + 16, escape(labels[bin]));
        }
    }
    fmt::format_to(std::back_inserter(svg), R"(<text x="{:.0f}" y="{:.0f}" class="axis" text-anchor="middle">{}</text>)",
                   LEFT + plot_w / 2, HEIGHT - 10, x_title);
    // The key sits in the 30 units above the plot. Its entries are a fixed 150 apart whatever the
    // length of the names, so names have to stay short.
    double key_x = LEFT + 10;
    for (size_t s = 0; s < series.size(); ++s) {
        fmt::format_to(std::back_inserter(svg), R"(<rect x="{:.0f}" y="8" width="12" height="12" fill="{}"/><text x="{:.0f}" y="19" class="axis">{}</text>)",
                       key_x, colours[s], key_x + 16, names[s]);
        key_x += 150;
    }
    svg += "</svg>\n";
    return svg;
}

// Labels a bin with its lower bound, except at the ends. The first reads "under" its upper bound
// unless the histogram starts at 0, and the last is open upwards. With from = -60, a width of 60,
// four counts and the unit " s", the labels are "under 0 s", "0 s", "60 s" and "120 s and over".
std::vector<std::string> bin_labels(const histogram& h, const char* unit) {
    std::vector<std::string> labels;
    for (size_t bin = 0; bin < h.counts.size(); ++bin) {
        const int64_t from = h.from + static_cast<int64_t>(bin) * h.width;
        if (bin == 0 && h.from != 0) {
            labels.push_back(fmt::format("under {}{}", from + h.width, unit));
        } else if (bin + 1 == h.counts.size()) {
            labels.push_back(fmt::format("{}{} and over", from, unit));
        } else {
            labels.push_back(fmt::format("{}{}", from, unit));
        }
    }
    return labels;
}

// The three texts go into the markup as they are, without escape, so they have to be valid HTML
// already. The callers pass formatted numbers and fixed wording.
std::string figure(const char* label, const std::string& value, const std::string& note) {
    return fmt::format(R"(<div class="figure"><div class="value">{}</div><div class="label">{}</div><div class="note">{}</div></div>)",
                       value, label, note);
}

// The `:not(:checked) ~ figure` rules switch the map layers without a script. Their ids have to
// match the toggles in fleet_report and their classes the groups in fleet_map. The circle colours
// are repeated in the toggles' swatches, so a change here has to be made there too.
constexpr const char* STYLE = R"(
body { font: 14px/1.45 system-ui, sans-serif; margin: 24px auto; max-width: 1000px; color: #222; }
h1 { font-size: 22px; margin-bottom: 4px; } h2 { font-size: 17px; margin-top: 28px; }
.sub { color: #666; margin-top: 0; }
.figures { display: flex; flex-wrap: wrap; gap: 10px; }
.figure { border: 1px solid #ddd; border-radius: 6px; padding: 8px 12px; min-width: 140px; }
.figure .value { font-size: 20px; font-weight: 600; } .figure .label { color: #444; } .figure .note { color: #888; font-size: 12px; }
table { border-collapse: collapse; } td, th { padding: 3px 10px; text-align: right; border-bottom: 1px solid #eee; }
td:first-child, th:first-child { text-align: left; }
svg text { font: 11px system-ui, sans-serif; } .axis { fill: #555; } .grid { stroke: #e4e4e4; }
.zone-label { font-weight: 600; font-size: 12px; paint-order: stroke; stroke: #fff; stroke-width: 3px; }
.layer.refused circle { fill: #c92a2a; fill-opacity: .8; stroke: #fff; }
.layer.too-fast circle { fill: #7048e8; fill-opacity: .8; stroke: #fff; }
.layer.stopped circle { fill: #111; fill-opacity: .85; stroke: #fff; }
.layer.locked circle { fill: #2f9e44; fill-opacity: .35; }
.layer.wrong-lock circle { fill: #f08c00; stroke: #000; stroke-width: 1.5; }
.toggles label { margin-right: 16px; white-space: nowrap; }
.swatch { display: inline-block; width: 11px; height: 11px; border-radius: 6px; vertical-align: -1px; margin-right: 4px; }
#show-lost:not(:checked) ~ figure .lost, #show-refused:not(:checked) ~ figure .refused,
#show-too-fast:not(:checked) ~ figure .too-fast, #show-stopped:not(:checked) ~ figure .stopped,
#show-locked:not(:checked) ~ figure .locked, #show-wrong-lock:not(:checked) ~ figure .wrong-lock { display: none; }
figure { margin: 8px 0; }
pre { background: #f7f7f7; padding: 10px; overflow-x: auto; font-size: 12px; }
)";

// The headline figures, one box each.
std::string headline_figures(const fleet_totals& t) {
    std::string html;
    const auto locks = [&](lock_result r) { return t.final_locks[static_cast<size_t>(r)]; };
    const uint64_t refused_parking = t.final_refusals[static_cast<size_t>(refusal_kind::no_parking)];
    html += "<div class=\"figures\">";
    html += figure("trips ridden", fmt::format("{}", t.trips_ridden),
                   fmt::format("{} skipped for bad input", t.trips_skipped));
    html += figure("refused parking at the end", fmt::format("{}", refused_parking),
                   fmt::format("{:.1f}% of trips ridden", share_pct(refused_parking, t.trips_ridden)));
    html += figure("stopped in the no-drive zone", fmt::format("{}", t.trips_stopped),
                   fmt::format("{:.1f}% of trips ridden", share_pct(t.trips_stopped, t.trips_ridden)));
    // The difference keeps its sign, so a fleet that got faster shows a minus. 7,200,000 ms more
    // over 100 finished trips read +2.0 h and +72 s a trip. The average is worked out only when
    // there are finished trips to divide by.
    html += figure("time added, finished trips",
                   fmt::format("{:+.1f} h", static_cast<double>(t.finished_simulated_ms - t.finished_recorded_ms) / MS_PER_HOUR),
                   t.finished_trips > 0 ? fmt::format("{:+.0f} s a trip on average",
                                                      static_cast<double>(t.finished_simulated_ms - t.finished_recorded_ms) /
                                                          1000.0 / static_cast<double>(t.finished_trips))
                                        : std::string("no finished trips"));
    html += figure("locked at the end", fmt::format("{}", locks(lock_result::locked)),
                   fmt::format("{:.1f}% of trips ridden", share_pct(locks(lock_result::locked), t.trips_ridden)));
    html += figure("controller failures", fmt::format("{}", t.controller_failures), "crashed, hung or broke the contract");
    // This box is left out when the totals have no entry for the rule, so the number of boxes
    // varies between reports.
    if (const auto wrong = t.monitors.find(std::string(vqsim::monitor_rule_name(vqsim::monitor_rule::lock_in_no_parking)));
        wrong != t.monitors.end()) {
        html += figure("locked in the no-parking zone", fmt::format("{}", wrong->second.trips),
                       "trips a wrong fix let lock where they must not");
    }
    // Without monitored trips nothing was checked, and "n/a" keeps that from being read as zero
    // findings.
    html += figure("safety monitor findings",
                   t.trips_with_monitors == 0 ? std::string("n/a") : fmt::format("{}", t.findings_total()),
                   t.trips_with_monitors == 0 ? "monitors not available in this build" : "over all trips");
    html += "</div>\n";
    return html;
}

// Time and distance in each zone, recorded and simulated.
std::string zone_table(const fleet_totals& t) {
    std::string html;
    html += "<h2>Zones</h2>\n<table><tr><th>zone</th><th>trips</th><th>recorded (min)</th><th>simulated (min)</th>"
            "<th>recorded (km)</th><th>simulated (km)</th></tr>\n";
    for (const hostkit::zone zone : hostkit::ZONES) {
        const size_t z = hostkit::zone_index(zone);
        // Times are totalled in milliseconds and distances in centimetres. 1e5 cm make a
        // kilometre, so 250000 cm are written as 2.50.
        fmt::format_to(std::back_inserter(html), "<tr><td>{}</td><td>{}</td><td>{:.1f}</td><td>{:.1f}</td><td>{:.2f}</td><td>{:.2f}</td></tr>\n",
                       hostkit::zone_name(zone), t.trips_in_zone[z],
                       static_cast<double>(t.recorded_zone_ms[z]) / MS_PER_MINUTE,
                       static_cast<double>(t.simulated_zone_ms[z]) / MS_PER_MINUTE,
                       static_cast<double>(t.recorded_zone_cm[z]) / 1e5, static_cast<double>(t.simulated_zone_cm[z]) / 1e5);
    }
    html += "</table>\n";
    return html;
}

// Each safety monitor's trips with findings, or why there are none.
std::string monitor_table(const fleet_totals& t) {
    std::string html;
    if (t.trips_with_monitors == 0) {
        html += "<p>Not available in this build: the rows say <code>not-available</code>.</p>\n";
    } else {
        html += "<table><tr><th>monitor</th><th>trips with findings</th><th>share</th><th>findings</th></tr>\n";
        // The share is taken of the trips that had monitors, not of those ridden, so unmonitored
        // trips do not lower it: 5 of 200 monitored trips are 2.5%.
        for (const auto& [name, totals] : t.monitors) {
            fmt::format_to(std::back_inserter(html), "<tr><td>{}</td><td>{}</td><td>{:.1f}%</td><td>{}</td></tr>\n", escape(name), totals.trips,
                           share_pct(totals.trips, t.trips_with_monitors), totals.findings);
        }
        html += "</table>\n";
    }
    return html;
}

}  // namespace

std::string fleet_report(const fleet_totals& t, const run_manifest& manifest) {
    std::string html;
    html += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>vq-fleet report</title><style>";
    html += STYLE;
    html += "</style></head><body>\n<h1>vq-fleet: the fleet's trips through the controller</h1>\n";
    std::string inputs;
    for (const input_file& input : manifest.inputs) {
        // A file name may contain characters such as & or <, which would otherwise be read as
        // markup. The comma goes before the second and later names.
        inputs += (inputs.empty() ? "" : ", ") + escape(input.name);
    }
    fmt::format_to(std::back_inserter(html), "<p class=\"sub\">{} trips read from {}{}</p>\n", t.trips_read, inputs,
                   manifest.shards > 1 ? fmt::format(" (shard {} of {})", manifest.shard, manifest.shards) : "");

    html += headline_figures(t);

    html += "<h2>Where: refusals, stops, wrong locks and time lost over the zones</h2>\n";
    // Appends one checkbox with its label. The id ties the label to the box and the box to its
    // rule in STYLE, so a new layer needs a toggle, a rule and a group in the map.
    const auto toggle = [&](const char* id, bool on, const char* swatch, const char* text) {
        fmt::format_to(std::back_inserter(html), R"(<input type="checkbox" id="{}"{}><label for="{}"><span class="swatch" style="background:{}"></span>{}</label>)",
                       id, on ? " checked" : "", id, swatch, text);
    };
    html += "<div class=\"toggles\">";
    toggle("show-lost", true, "#e8590c", "time lost (shade: seconds lost in that place)");
    toggle("show-refused", true, "#c92a2a", "parking refused");
    toggle("show-too-fast", true, "#7048e8", "refused as too fast");
    toggle("show-stopped", true, "#111", "riders stopped");
    toggle("show-wrong-lock", true, "#f08c00", "locked in the no-parking zone (a wrong fix)");
    // This layer is in the page too, but stays hidden until the reader ticks the box.
    toggle("show-locked", false, "#2f9e44", "trips ended locked");
    // The figure goes inside the toggles div, after the checkboxes. The `~` selector reaches later
    // siblings of the same parent, so moving the figure out of the div or ahead of the boxes would
    // leave them without effect.
    html += "\n<figure>" + fleet_map(t) + "</figure></div>\n";
    fmt::format_to(std::back_inserter(html), "<p class=\"sub\">Each mark is a cell of {}&times;{} over the area; its size follows the count there. "
                        "{} places fell outside the map.</p>\n",
                   place_grid::COLUMNS, place_grid::ROWS, t.places_outside_map);

    html += "<h2>How long: trip durations, recorded and simulated</h2>\n";
    // The labels come from the recorded histogram and serve both series, so simulated_minutes has
    // to have the same bins.
    html += bar_chart(bin_labels(t.recorded_minutes, ""), {t.recorded_minutes.counts, t.simulated_minutes.counts},
                      {"#868e96", "#1971c2"}, {"recorded", "simulated"}, "trip duration (minutes)");
    html += "<h2>Time the controller added to each finished trip</h2>\n";
    html += bar_chart(bin_labels(t.time_lost_s, " s"), {t.time_lost_s.counts}, {"#e8590c"}, {"finished trips"},
                      "simulated minus recorded duration (seconds)");

    html += zone_table(t);
    html += "<h2>Safety monitors</h2>\n";
    html += monitor_table(t);
    // Line by line: the escaping shows a line break as a control character.
    html += "<h2>Summary</h2>\n<pre>";
    // Kept in a variable because the view below points into it; a view of the returned temporary
    // would dangle once the statement ended.
    const std::string summary = summary_table(t);
    const std::string_view summary_text = summary;
    for (size_t from = 0; from < summary.size();) {
        // For a last line without a line break find returns npos, which min turns into the size;
        // end + 1 then lies past the text and stops the loop. "a\nb" gives the pieces 0 to 1 and 2
        // to 3, after which `from` is 4.
        const size_t end = std::min(summary.find('\n', from), summary.size());
        html += escape(summary_text.substr(from, end - from)) + "\n";
        from = end + 1;
    }
    html += "</pre>\n</body></html>\n";
    return html;
}

void write_fleet_report(const std::filesystem::path& file, const fleet_totals& totals, const run_manifest& manifest) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << fleet_report(totals, manifest);
    // Closed before the test, because buffered bytes are written out here and a full disk may show
    // only now. A failed open or write also leaves the stream in a failed state, so the one test
    // covers opening, writing and closing.
    out.close();
    if (!out) {
        throw output_error(fmt::format("{}: could not be written", file.string()));
    }
}

}  // namespace fleet
