// The map: an equirectangular view (north up, longitude scaled by the cosine
// of the latitude) of the zones and the ride, with a scale bar.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include <fmt/format.h>

#include "sim/outputs/report_parts.h"
#include "sim/outputs/report_text.h"
#include "sim/record/ground_distance.h"

namespace vqsim::report {

namespace {

constexpr double WIDTH = 1320;
// The map may use less than this width and height, since its shape follows the area shown. The key
// beside it stays at KEY_LEFT, 70 + 980 + 40 = 1090, whatever the map's real width.
constexpr double MAP_LEFT = 70, MAP_TOP = 20, MAP_MAX_WIDTH = 980, MAP_MAX_HEIGHT = 720;
constexpr double KEY_LEFT = MAP_LEFT + MAP_MAX_WIDTH + 40;
// Bounds the size of the SVG for long routes; ride_map derives its stride from it.
constexpr size_t MAX_PLANNED_POINTS = 4000;
constexpr size_t NUMBERED_REFUSALS = 30;  // beyond this many, markers carry no number
constexpr double OFF_FIX_M = 5.0;          // a reported fix further than this from the truth is drawn

// Channels from 0 to 255, kept as doubles so that speed_colour can mix them and round once at the
// end.
struct rgb {
    double r, g, b;
};

// Slow is dark violet, fast is orange: readable against the pale zone fills.
constexpr std::array<rgb, 5> SPEED_RAMP = {{
    {44, 17, 95}, {114, 31, 129}, {183, 55, 121}, {241, 96, 93}, {254, 174, 119},
}};

// Blends linearly between the two nearest entries of SPEED_RAMP. A fraction of 0.6 gives f = 2.4,
// so entries 2 and 3 are mixed at 0.4 into 206, 71, 110, written as #ce476e. Fractions outside 0
// to 1 take the end colours, and one that is not finite counts as slow.
std::string speed_colour(double fraction) {
    const double f = std::clamp(std::isfinite(fraction) ? fraction : 0.0, 0.0, 1.0) *
                     static_cast<double>(SPEED_RAMP.size() - 1);
    // Stops at the last but one entry so that low + 1 exists. At a fraction of 1, f is 4 but low
    // stays 3, and t = 1 yields exactly the last colour.
    const auto low = static_cast<size_t>(std::min(std::floor(f), static_cast<double>(SPEED_RAMP.size() - 2)));
    const double t = f - static_cast<double>(low);
    const rgb& a = SPEED_RAMP[low];
    const rgb& b = SPEED_RAMP[low + 1];
    auto mix = [t](double from, double to) { return static_cast<int>(std::lround(from + (to - from) * t)); };
    return fmt::format("#{:02x}{:02x}{:02x}", mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b));
}

// The smallest box around the points added so far. It starts inside out, with infinities on the
// wrong sides, so the first valid point sets all four edges without a special case.
struct bounds {
    static constexpr double NONE = std::numeric_limits<double>::infinity();
    double south = NONE, north = -NONE, west = NONE, east = -NONE;
    void add(double latitude, double longitude) {
        // One NaN or infinite coordinate would spoil the whole map's scale, so such a point is
        // dropped entirely, including its valid half.
        if (std::isfinite(latitude) && std::isfinite(longitude)) {
            south = std::min(south, latitude);
            north = std::max(north, latitude);
            west = std::min(west, longitude);
            east = std::max(east, longitude);
        }
    }
};

// Converts between degrees and SVG units for one fixed area. It needs bounds that hold at least
// one point, as the untouched infinities give no usable scale.
class projection {
public:
    explicit projection(bounds b) {
        // A margin of 6% on each side, but at least 0.0002 degrees, about 22 m of latitude. The
        // minimum also keeps the spans above zero when all points coincide, which the divisions
        // below depend on.
        const double margin_lat = std::max((b.north - b.south) * 0.06, 2e-4);
        const double margin_lon = std::max((b.east - b.west) * 0.06, 2e-4);
        south_ = b.south - margin_lat;
        west_ = b.west - margin_lon;
        const double north = b.north + margin_lat, east = b.east + margin_lon;
        // A degree of longitude shrinks towards the poles, to half a degree of latitude at 60°.
        // One factor, taken at the middle latitude, serves the whole map, which is accurate enough
        // for a small area.
        x_stretch_ = std::cos((south_ + north) / 2 * std::numbers::pi / 180.0);
        const double span_x = (east - west_) * x_stretch_, span_y = north - south_;
        // The smaller ratio fits both directions without distortion. Spans of 0.02 by 0.01 allow
        // 49000 and 72000 units per degree; 49000 wins, and the map becomes 980 wide and 490 high.
        scale_ = std::min(MAP_MAX_WIDTH / span_x, MAP_MAX_HEIGHT / span_y);
        width = span_x * scale_;
        height = span_y * scale_;
    }
    [[nodiscard]] double x(double longitude) const { return MAP_LEFT + (longitude - west_) * x_stretch_ * scale_; }
    // Counted up from the bottom edge, because latitude grows northwards while SVG's y grows
    // downwards. It uses height, which the constructor has to set first.
    [[nodiscard]] double y(double latitude) const { return MAP_TOP + height - (latitude - south_) * scale_; }
    // This and longitude_at are the exact inverses of y and x, and must be changed together with
    // them.
    [[nodiscard]] double latitude_at(double y_px) const { return south_ + (MAP_TOP + height - y_px) / scale_; }
    [[nodiscard]] double longitude_at(double x_px) const { return west_ + (x_px - MAP_LEFT) / scale_ / x_stretch_; }
    // Holds in both directions, since x_stretch_ has already brought longitudes to the scale of
    // latitudes.
    [[nodiscard]] double metres_per_pixel() const { return METRES_PER_DEGREE / scale_; }
    // Tests against the map's frame, margin included. NaN fails every comparison, so such a
    // position counts as not shown.
    [[nodiscard]] bool shows(double latitude, double longitude) const {
        const double px = x(longitude), py = y(latitude);
        return px >= MAP_LEFT && px <= MAP_LEFT + width && py >= MAP_TOP && py <= MAP_TOP + height;
    }
    double width = 0, height = 0;

private:
    double south_ = 0, west_ = 0, x_stretch_ = 1, scale_ = 1;
};

void add_frame_ticks(std::string& svg, const projection& map) {
    auto out = std::back_inserter(svg);
    // Divides each side into quarters, which gives five lines each way. The positions are even and
    // the labels are computed back from them, so the degrees are exact but seldom round.
    for (int i = 0; i <= 4; ++i) {
        const double y = MAP_TOP + map.height * i / 4;
        const double x = MAP_LEFT + map.width * i / 4;
        fmt::format_to(out,
                       R"(<text x="{:.1f}" y="{:.1f}" class="tick" text-anchor="end">{:.4f}</text>)"
                       R"(<text x="{:.1f}" y="{:.1f}" class="tick" text-anchor="middle">{:.4f}</text>)"
                       R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" class="grid"/>)"
                       R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" class="grid"/>)"
                       "\n",
                       MAP_LEFT - 6, y + 4, map.latitude_at(y), x, MAP_TOP + map.height + 16, map.longitude_at(x),
                       MAP_LEFT, y, MAP_LEFT + map.width, y, x, MAP_TOP, x, MAP_TOP + map.height);
    }
    fmt::format_to(out,
                   R"~(<text class="axis-title" transform="translate({:.1f},{:.1f}) rotate(-90)" text-anchor="middle">latitude (°N)</text>)~"
                   R"(<text x="{:.1f}" y="{:.1f}" class="axis-title" text-anchor="middle">longitude (°E)</text>)"
                   "\n",
                   MAP_LEFT - 58, MAP_TOP + map.height / 2, MAP_LEFT + map.width / 2, MAP_TOP + map.height + 36);
}

void add_scale_bar(std::string& svg, const projection& map) {
    // A round length between an eighth and a quarter of the map.
    const double metres = nice_step(map.metres_per_pixel() * map.width / 8, 1);
    // The bar's length follows from the rounded distance and not the reverse: 200 m at 2 m per
    // unit is 100 units long.
    const double length = metres / map.metres_per_pixel();
    const double x = MAP_LEFT + 14, y = MAP_TOP + map.height - 16;
    // The pale plate behind the bar keeps it readable when zones or the ride run through this
    // corner.
    fmt::format_to(std::back_inserter(svg),
                   R"(<g class="scale"><rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="26" fill="#ffffff" fill-opacity="0.8"/>)"
                   R"(<path d="M{:.1f},{:.1f} v6 h{:.1f} v-6" fill="none" stroke="#222" stroke-width="1.5"/>)"
                   R"(<text x="{:.1f}" y="{:.1f}" class="tick" text-anchor="middle">{:g} m · north up</text></g>)"
                   "\n",
                   x - 6, y - 18, length + 12, x, y - 2, length, x + length / 2, y - 6, metres);
}

// Draws the colour ramp with its values and, beneath it, a row for each symbol on the map. The top
// speed must be the one ride_map divides by when colouring segments, or the key would not match
// the ride.
void add_speed_key(std::string& svg, double top_speed, const std::string& unit) {
    auto out = std::back_inserter(svg);
    const double x = KEY_LEFT, y = MAP_TOP + 24, height = 200;
    fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="legend-title">speed ({})</text>)", x, y - 10,
                   escape(unit));
    constexpr int STEPS = 40;
    for (int i = 0; i < STEPS; ++i) {
        // Runs from 1 at the top to 0 at the bottom, with both ends reached exactly: i = 39 gives
        // 1 - 39 / 39.
        const double fraction = 1.0 - static_cast<double>(i) / (STEPS - 1);
        // Each slice is half a unit higher than its share of 5, so that it overlaps the next and
        // no thin seams appear between them.
        fmt::format_to(out, R"(<rect x="{:.1f}" y="{:.1f}" width="18" height="{:.2f}" fill="{}"/>)", x,
                       y + height * i / STEPS, height / STEPS + 0.5, speed_colour(fraction));
    }
    for (int i = 0; i <= 4; ++i) {
        // Five labels from the top down; for a top speed of 20 they read 20, 15, 10, 5 and 0.
        const double value = top_speed * (4 - i) / 4;
        fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="tick">{:.1f}</text>)", x + 24, y + height * i / 4 + 4,
                       value);
    }
    double row = y + height + 36;
    // Draws one row and steps down 24. The mark is drawn around its own origin, which the
    // translation moves into place, so its shape needs no coordinates of the page.
    auto key_row = [&](const std::string& mark, const std::string& label) {
        fmt::format_to(out, R"~(<g transform="translate({:.1f},{:.1f})">{}</g><text x="{:.1f}" y="{:.1f}" class="legend">{}</text>)~",
                       x + 9, row, mark, x + 26, row + 4, label);
        row += 24;
    };
    key_row(R"(<circle r="6" fill="#1e9e4a" stroke="#fff" stroke-width="2"/>)", "start");
    key_row(R"(<rect x="-6" y="-6" width="12" height="12" fill="#111" stroke="#fff" stroke-width="2"/>)", "end");
    key_row(R"(<path d="M-6,-6 L6,6 M-6,6 L6,-6" stroke="#d62728" stroke-width="3"/>)", "refusal");
    key_row(R"(<path d="M0,-7 l7,7 l-7,7 l-7,-7 z" fill="#6d28d9" stroke="#fff" stroke-width="1.5"/>)",
            "monitor finding");
    key_row(R"(<line x1="-9" y1="0" x2="9" y2="0" stroke="#777" stroke-width="1.5" stroke-dasharray="5 4"/>)",
            "planned route");
    key_row(R"(<line x1="-9" y1="4" x2="3" y2="-2" stroke="#0b7285"/><circle cx="3" cy="-2" r="3.5" fill="#fff" stroke="#0b7285"/>)",
            "reported fix, off");
    // One row for each box of the geofence and not for each kind of zone, so two boxes of one kind
    // would give two equal rows.
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        const hostkit::zone zone = box.area;
        key_row(fmt::format(R"(<rect x="-9" y="-7" width="18" height="14" fill="{}" stroke="{}"/>)", zone_colour(zone),
                            zone_edge_colour(zone)),
                std::string(zone_name(zone)));
    }
}

}  // namespace

// First collects everything that has to fit on the map, then fixes the projection, then paints
// from the bottom up: frame, zones, planned route, ride, wrong fixes, refusals, findings, and last
// the scale bar and key.
std::string ride_map(const ride_digest& digest, const ride_setup& setup, const ride_summary& summary) {
    const std::vector<const time_bucket*> buckets = digest.buckets();
    // Zones, route, start and buckets decide the area. Reported fixes are left out on purpose: a
    // receiver fault may place one far away, and fitting it in would shrink the ride to a dot.
    bounds area;
    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        area.add(box.latitude_from, box.longitude_from);
        area.add(box.latitude_to, box.longitude_to);
    }
    for (const auto& [latitude, longitude] : setup.route) {
        area.add(latitude, longitude);
    }
    if (digest.first_sample()) {
        area.add(digest.first_sample()->latitude, digest.first_sample()->longitude);
    }
    // Starts at 1 and not 0, so that dividing by it is defined even when the vehicle never moved.
    double top_speed = 1.0;
    for (const time_bucket* bucket : buckets) {
        area.add(bucket->latitude, bucket->longitude);
        top_speed = std::max(top_speed, std::isfinite(bucket->vehicle_speed.max) ? bucket->vehicle_speed.max : 0.0);
    }
    // Must come after the last call of area.add, because the projection fixes its scale here.
    const projection map(area);
    std::string svg;
    auto out = std::back_inserter(svg);
    // Never lower than 520, so that the key has room beside a wide, flat map: its symbol rows
    // start at 280 and the six fixed ones alone reach 400.
    fmt::format_to(out, R"(<svg class="map" viewBox="0 0 {} {:.0f}" width="100%" role="img" aria-label="Map of the ride">)" "\n",
                   WIDTH, std::max(MAP_TOP + map.height + 50, 520.0));
    fmt::format_to(out, R"(<rect x="{}" y="{}" width="{:.1f}" height="{:.1f}" fill="#fbfbf8"/>)" "\n", MAP_LEFT, MAP_TOP,
                   map.width, map.height);
    add_frame_ticks(svg, map);

    for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
        const double x0 = map.x(box.longitude_from), x1 = map.x(box.longitude_to);
        // The northern edge gives the smaller y, so y0 is taken from latitude_to. Swapping the two
        // would make the rectangle's height negative, and it would not be drawn.
        const double y0 = map.y(box.latitude_to), y1 = map.y(box.latitude_from);
        fmt::format_to(out,
                       R"(<g><title>{0} zone (limit {1:g} {2}): {3:.6f} to {4:.6f} °N, {5:.6f} to {6:.6f} °E</title>)"
                       R"(<rect x="{7:.1f}" y="{8:.1f}" width="{9:.1f}" height="{10:.1f}" fill="{11}" fill-opacity="0.75" )"
                       R"(stroke="{12}" stroke-width="1.5"/>)"
                       R"(<text x="{13:.1f}" y="{14:.1f}" class="zone-label" fill="{12}">{0}</text>)"
                       R"(<text x="{13:.1f}" y="{15:.1f}" class="zone-limit" fill="{12}">limit {1:g} {2}</text></g>)"
                       "\n",
                       zone_name(box.area), speed_limit(box.area), escape(summary.speed_unit), box.latitude_from, box.latitude_to,
                       box.longitude_from, box.longitude_to, x0, y0, x1 - x0, y1 - y0, zone_colour(box.area),
                       zone_edge_colour(box.area), x0 + 6, y0 + 16, y0 + 30);
    }

    // The planned route, thinned to a bounded number of points.
    if (setup.route.size() >= 2) {
        // Division rounded up, so the thinned route keeps to the limit: 4000 points give a stride
        // of 1, 4001 give 2, and 9000 give 3.
        const size_t stride = (setup.route.size() + MAX_PLANNED_POINTS - 1) / MAX_PLANNED_POINTS;
        std::string points;
        for (size_t i = 0; i < setup.route.size(); i += stride) {
            // Route points are pairs of latitude and longitude, so x comes from second and y from
            // first.
            fmt::format_to(std::back_inserter(points), "{:.1f},{:.1f} ", map.x(setup.route[i].second),
                           map.y(setup.route[i].first));
        }
        // The stride can step over the last point, so it is added separately and the line reaches
        // the true destination. When the loop has already written it, the repeat is invisible.
        fmt::format_to(std::back_inserter(points), "{:.1f},{:.1f}", map.x(setup.route.back().second),
                       map.y(setup.route.back().first));
        fmt::format_to(out,
                       R"(<polyline points="{}" fill="none" stroke="#777" stroke-width="1.5" stroke-dasharray="5 4"/>)"
                       "\n",
                       points);
    }

    // The ride: a pale casing under segments coloured by each bucket's mean speed.
    if (digest.first_sample() && !buckets.empty()) {
        // Casing and segments are gathered in one pass but written one after the other, so the
        // casing lies beneath all segments and not over the previous one.
        std::string casing;
        std::string segments;
        // The line begins at the first sample, which joins the start marker to the first bucket's
        // position. Each segment then runs from the position before to its own bucket's.
        double last_x = map.x(digest.first_sample()->longitude), last_y = map.y(digest.first_sample()->latitude);
        fmt::format_to(std::back_inserter(casing), "{:.1f},{:.1f} ", last_x, last_y);
        for (const time_bucket* bucket : buckets) {
            const double x = map.x(bucket->longitude), y = map.y(bucket->latitude);
            fmt::format_to(std::back_inserter(casing), "{:.1f},{:.1f} ", x, y);
            fmt::format_to(std::back_inserter(segments),
                           R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="{}"/>)", last_x, last_y, x,
                           y, speed_colour(bucket->mean_speed() / top_speed));
            last_x = x;
            last_y = y;
        }
        fmt::format_to(out,
                       R"(<polyline points="{}" fill="none" stroke="#ffffff" stroke-width="7" stroke-linejoin="round"/>)"
                       "\n"
                       R"(<g stroke-width="4" stroke-linecap="round">{}</g>)"
                       "\n",
                       casing, segments);
        // Drawn after the track so that it does not cover them. The loop has left last_x and
        // last_y at the final bucket; subtracting 6.5 centres the square of 13 there.
        fmt::format_to(out,
                       R"(<g><title>start</title><circle cx="{:.1f}" cy="{:.1f}" r="7" fill="#1e9e4a" stroke="#fff" stroke-width="2"/></g>)"
                       R"(<g><title>end</title><rect x="{:.1f}" y="{:.1f}" width="13" height="13" fill="#111" stroke="#fff" stroke-width="2"/></g>)"
                       "\n",
                       map.x(digest.first_sample()->longitude), map.y(digest.first_sample()->latitude),
                       last_x - 6.5, last_y - 6.5);
    }

    // Fixes the receiver reported away from the truth (faults): a line from where the vehicle was.
    size_t off_map = 0;
    std::string off_fixes;
    for (const time_bucket* bucket : buckets) {
        if (bucket->reported_offset_m <= OFF_FIX_M) {
            continue;
        }
        // A fix outside the frame would be drawn over the key or cut off, so it is only counted,
        // and the total is given in a note.
        if (!map.shows(bucket->reported_latitude, bucket->reported_longitude)) {
            ++off_map;
            continue;
        }
        // The line starts at the bucket's true position, stored beside the reported one, and not
        // at the position used for the track. Its length on the map thus shows the error.
        fmt::format_to(std::back_inserter(off_fixes),
                       R"(<g><title>reported {:.0f} m off at {:.1f} s: {:.6f}, {:.6f}</title>)"
                       R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}"/><circle cx="{:.1f}" cy="{:.1f}" r="3.5"/></g>)",
                       bucket->reported_offset_m, bucket->first_time_s, bucket->reported_latitude,
                       bucket->reported_longitude, map.x(bucket->true_longitude), map.y(bucket->true_latitude),
                       map.x(bucket->reported_longitude), map.y(bucket->reported_latitude),
                       map.x(bucket->reported_longitude), map.y(bucket->reported_latitude));
    }
    // The shared colours stand once on the group and not on each fix. Nothing is written when no
    // fix was off.
    if (!off_fixes.empty()) {
        fmt::format_to(out, R"(<g stroke="#0b7285" stroke-width="1" fill="#fff" stroke-opacity="0.8">{}</g>)" "\n",
                       off_fixes);
    }
    if (off_map != 0) {
        fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="tick">{} reported fixes lie off this map</text>)" "\n",
                       MAP_LEFT + 14, MAP_TOP + 20, off_map);
    }

    const std::vector<ride_event>& refusals = digest.refusals();
    for (size_t i = 0; i < refusals.size(); ++i) {
        const ride_event& refusal = refusals[i];
        // A refusal without a position cannot be placed. It still uses up its number, so the
        // numbers on the map match the order of the whole list.
        if (!std::isfinite(refusal.latitude) || !std::isfinite(refusal.longitude)) {
            continue;
        }
        const double x = map.x(refusal.longitude), y = map.y(refusal.latitude);
        // The cross is drawn twice, broad in white and then narrow in red, which gives it an
        // outline that stands out on every background. The group stays open here for the number
        // and is closed below.
        fmt::format_to(out,
                       R"(<g><title>refusal {} at {:.1f} s: {}</title>)"
                       R"(<path d="M{:.1f},{:.1f} l12,12 m-12,0 l12,-12" stroke="#fff" stroke-width="6"/>)"
                       R"(<path d="M{:.1f},{:.1f} l12,12 m-12,0 l12,-12" stroke="#d62728" stroke-width="3"/>)",
                       i + 1, refusal.time_s, escape(fmt::format("{}", refusal)), x - 6, y - 6, x - 6, y - 6);
        // Decided by the total, so either all markers carry a number or none does. The tooltip
        // gives it in both cases.
        if (refusals.size() <= NUMBERED_REFUSALS) {
            fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="marker-label">{}</text>)", x + 9, y - 7, i + 1);
        }
        svg += "</g>\n";
    }
    // The safety monitors' findings where each began, and where an intrusion stopped.
    constexpr size_t MARKED_FINDINGS = 200;
    for (size_t i = 0; i < summary.findings.size() && i < MARKED_FINDINGS; ++i) {
        const monitor_finding& finding = summary.findings[i];
        const double x = map.x(finding.longitude), y = map.y(finding.latitude);
        fmt::format_to(out, R"(<g><title>{}</title>)", escape(finding.text));
        // Only this rule gets a line from where the finding began to where it ended. The diamond
        // is drawn after it and covers the line's beginning.
        if (finding.rule == monitor_rule::no_drive_intrusion) {
            fmt::format_to(out, R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="#6d28d9" stroke-width="3"/>)",
                           x, y, map.x(finding.end_longitude), map.y(finding.end_latitude));
        }
        // Starting 7 above the point centres the diamond on it. This also closes the group opened
        // with the title, whether or not a line was added.
        fmt::format_to(out, R"(<path d="M{:.1f},{:.1f} l7,7 l-7,7 l-7,-7 z" fill="#6d28d9" stroke="#fff" stroke-width="1.5"/></g>)"
                            "\n",
                       x, y - 7);
    }
    // Written last, so that no track or marker hides the scale bar. The key gets the same top
    // speed that coloured the segments.
    add_scale_bar(svg, map);
    add_speed_key(svg, top_speed, summary.speed_unit);
    svg += "</svg>\n";
    return svg;
}

}  // namespace vqsim::report
