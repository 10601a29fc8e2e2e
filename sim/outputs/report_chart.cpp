// The timeline: two stacked panels (speeds, then throttle and battery) over a
// lock strip and a zone strip, sharing one time axis; refusal spans and the
// alert cross every panel.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sim/outputs/report_parts.h"
#include "sim/outputs/report_text.h"

namespace vqsim::report {

// Fill for a zone, used by the zone strip, the legend and the map's boxes and key, so one zone
// looks the same in each. The switch has no default label, which lets a compiler that checks enum
// switches point at an enumerator added later; until it has a case, such a value falls through to
// the neutral grey.
const char* zone_colour(hostkit::zone zone) {
    switch (zone) {
        case hostkit::zone::no_drive: return "#f6c4c4";
        case hostkit::zone::no_parking: return "#fbe3a6";
        case hostkit::zone::reduced_speed: return "#c9dcf4";
        case hostkit::zone::none: break;
    }
    return "#eef0f2";
}

// The darker partner of zone_colour, for outlines and for text drawn over the pale fill. The two
// switches must be extended together, or a new zone gets a coloured fill with a grey edge.
const char* zone_edge_colour(hostkit::zone zone) {
    switch (zone) {
        case hostkit::zone::no_drive: return "#c0392b";
        case hostkit::zone::no_parking: return "#b7791f";
        case hostkit::zone::reduced_speed: return "#2b6cb0";
        case hostkit::zone::none: break;
    }
    return "#9aa0a6";
}

// Differs from zone_name only for none, which it words for a reader. The zone strip's tooltips,
// the legend and the readout data use it, while the text inside the strip takes zone_name, since
// none is not labelled there.
std::string_view zone_label(hostkit::zone zone) { return zone == hostkit::zone::none ? "no zone" : zone_name(zone); }

namespace {

// All lengths are in units of the SVG's viewBox, not screen pixels, because the chart is scaled to
// the page's width. The plot is 1320 - 78 - 30 = 1212 units wide.
constexpr double WIDTH = 1320, LEFT = 78, RIGHT = 30;
constexpr double PLOT_WIDTH = WIDTH - LEFT - RIGHT;
constexpr double LEGEND_Y = 18;
constexpr double SPEED_TOP = 44, SPEED_HEIGHT = 270;
// Each top is derived from the part above it, so changing one height moves everything below. With
// the present numbers the level panel starts at 44 + 270 + 26 = 340, the lock strip at 476, the
// zone strip at 498, the axis lies at 514 and the drawing is 588 high.
constexpr double LEVEL_TOP = SPEED_TOP + SPEED_HEIGHT + 26, LEVEL_HEIGHT = 120;
constexpr double LOCK_TOP = LEVEL_TOP + LEVEL_HEIGHT + 16, STRIP_HEIGHT = 16;
constexpr double ZONE_TOP = LOCK_TOP + STRIP_HEIGHT + 6;
constexpr double AXIS_Y = ZONE_TOP + STRIP_HEIGHT;
constexpr double HEIGHT = AXIS_Y + 74;

constexpr const char* VEHICLE_COLOUR = "#1f5fbf";
constexpr const char* COMMANDED_COLOUR = "#e8730c";
constexpr const char* LIMIT_COLOUR = "#4a4a4a";
constexpr const char* THROTTLE_COLOUR = "#2e9e4f";
constexpr const char* BATTERY_COLOUR = "#8e44ad";
constexpr const char* REFUSAL_COLOUR = "#d62728";
constexpr const char* ALERT_COLOUR = "#b0197e";
constexpr const char* FAULT_COLOUR = "#e67e00";
constexpr const char* FINDING_COLOUR = "#6d28d9";
constexpr double FINDING_ROW = 7;  // each monitor's findings on a thin row of their own, under the top edge
constexpr const char* LOCKED_COLOUR = "#5b6470";
constexpr const char* UNLOCKED_COLOUR = "#bfe6c8";

// A horizontal band of the drawing with its own value scale. The value high must be greater than
// low, since y divides by their difference.
struct panel {
    double top, height, low, high;
    // Flips the direction, because SVG's y grows downwards: low lands on the bottom edge, high on
    // the top. A band with top 44, height 270 and a range of 0 to 30 puts 15 at 44 + 270 - 135 =
    // 179. Values outside the range stick to the nearest edge, but NaN passes through the clamp,
    // so callers must filter it out first.
    [[nodiscard]] double y(double value) const {
        const double clamped = std::clamp(value, low, high);
        return top + height - (clamped - low) / (high - low) * height;
    }
};

// The drawing in progress: the shared time scale and the SVG text so far. The add_ functions
// append to svg, and SVG paints in document order, so the order of the calls decides what covers
// what.
class chart {
public:
    // A ride without a positive length, or with NaN for one, is treated as one second long, so
    // that x never divides by zero.
    explicit chart(double end_s) : end_s_(end_s > 0.0 ? end_s : 1.0) {}
    // Maps a time to a horizontal position, holding times before the start or after the end at the
    // plot's edges. In a ride of 600 s, the time 150 s lies at 78 + 0.25 * 1212 = 381.
    [[nodiscard]] double x(double time_s) const { return LEFT + std::clamp(time_s / end_s_, 0.0, 1.0) * PLOT_WIDTH; }
    std::string svg;

private:
    double end_s_;
};

using series_of = std::function<const extremum&(const time_bucket&)>;

// How a line is drawn: its colour, width and any further SVG attributes.
struct line_style {
    const char* colour;
    double width;
    const char* extra;
};

// Each bucket contributes its minimum and maximum in the order they happened.
void add_series(chart& c, const std::vector<const time_bucket*>& buckets, const panel& p, const series_of& series,
                double scale, const line_style& style) {
    // Builds the whole point list first, since the polyline needs it as one attribute. Two points
    // per bucket keep short peaks and dips visible that a mean would flatten.
    std::string points;
    // Drops values that are not finite, which would make the point list invalid. The polyline then
    // joins the neighbours on either side, so a gap in the data shows as a straight line and not
    // as a break.
    auto point = [&](double time_s, double value) {
        if (std::isfinite(value)) {
            fmt::format_to(std::back_inserter(points), "{:.1f},{:.1f} ", c.x(time_s), p.y(value * scale));
        }
    };
    for (const time_bucket* bucket : buckets) {
        const extremum& e = series(*bucket);
        // A minimum of 3 at 10.2 s and a maximum of 8 at 10.9 s give the points in that order;
        // were the maximum earlier, the other branch would put it first. Without this the line
        // would run backwards in time within a bucket.
        if (e.min_time_s <= e.max_time_s) {
            point(e.min_time_s, e.min);
            // A bucket whose value did not change needs one point only, which keeps the SVG small
            // on steady stretches.
            if (e.max != e.min) {
                point(e.max_time_s, e.max);
            }
        } else {
            point(e.max_time_s, e.max);
            point(e.min_time_s, e.min);
        }
    }
    fmt::format_to(std::back_inserter(c.svg),
                   R"(<polyline fill="none" stroke="{}" stroke-width="{}" stroke-linejoin="round" {} points="{}"/>)"
                   "\n",
                   style.colour, style.width, style.extra, points);
}

// Consecutive buckets sharing a state, as [from, to) time spans.
template <class State, class Draw>
void for_each_run(const std::vector<const time_bucket*>& buckets, double end_s, State state, Draw draw) {
    // Index of the bucket that opened the current run. The loop goes one step past the last bucket
    // so that the final run is drawn too; an empty list draws nothing.
    size_t start = 0;
    for (size_t i = 1; i <= buckets.size(); ++i) {
        // The test for the end must come first, as buckets[i] does not exist there. With states A,
        // A, B starting at 0, 1 and 2 s and an end at 3 s, this draws A from 0 to 2 and B from 2
        // to 3.
        if (i == buckets.size() || state(*buckets[i]) != state(*buckets[start])) {
            // A run ends where the next bucket begins, so neighbouring spans leave no gap between
            // them. The last run is stretched to the ride's end.
            const double to = i == buckets.size() ? std::max(buckets[i - 1]->last_time_s, end_s) : buckets[i]->first_time_s;
            draw(state(*buckets[start]), buckets[start]->first_time_s, to);
            start = i;
        }
    }
}

// A device fault from its "fault begins" event to its "fault ends" (or the ride's end).
struct fault_window {
    std::string name;
    double from_s = 0.0, to_s = 0.0;
};

// Pairs begin and end events by the name after the prefix, going through them in the order given.
// The windows come back in the order in which the faults began.
std::vector<fault_window> fault_windows(const std::vector<ride_event>& faults, double end_s) {
    constexpr std::string_view BEGINS = "fault begins: ";
    constexpr std::string_view ENDS = "fault ends: ";
    std::vector<fault_window> windows;
    // Holds indexes and not pointers, because windows may move its elements as it grows.
    std::vector<size_t> open;  // into windows
    for (const ride_event& fault : faults) {
        const std::string_view text = fault.text;
        if (text.starts_with(BEGINS)) {
            open.push_back(windows.size());
            // The window provisionally reaches to the end of the ride; a matching end event
            // shortens it later. A fault that never ends needs no further handling.
            windows.push_back({std::string(text.substr(BEGINS.size())), fault.time_s, end_s});
        } else if (text.starts_with(ENDS)) {
            const std::string_view name = text.substr(ENDS.size());
            // Takes the oldest open window of that name, so two overlapping faults with equal
            // names are closed in the order they began.
            const auto match = std::find_if(open.begin(), open.end(), [&](size_t i) { return windows[i].name == name; });
            // An end without an open beginning is ignored. Removing a matched window from the open
            // list keeps a second end event from changing it again.
            if (match != open.end()) {
                windows[*match].to_s = fault.time_s;
                open.erase(match);
            }
        }
    }
    return windows;
}

// Draws a panel's value lines with their labels, the vertical time lines, and last the frame and
// the turned title. The step must be greater than zero, or the first loop would not finish.
void add_grid(chart& c, const panel& p, double step, const std::string& unit_title, const time_axis& axis) {
    auto& svg = c.svg;
    // Each line from its index, not by adding steps up: the sum drifts.
    for (size_t i = 0; p.low + static_cast<double>(i) * step <= p.high + step * 1e-9; ++i) {
        const double value = p.low + static_cast<double>(i) * step;
        const double y = p.y(value);
        fmt::format_to(std::back_inserter(svg),
                       R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" class="grid"/>)"
                       R"(<text x="{:.1f}" y="{:.1f}" class="tick" text-anchor="end">{:g}</text>)"
                       "\n",
                       LEFT, y, LEFT + PLOT_WIDTH, y, LEFT - 6, y + 4, value);
    }
    // These come from the same axis that add_time_axis labels, so the vertical lines of both
    // panels meet the ticks at the bottom.
    for (double tick : axis.ticks) {
        fmt::format_to(std::back_inserter(svg), R"(<line x1="{0:.1f}" y1="{1:.1f}" x2="{0:.1f}" y2="{2:.1f}" class="grid"/>)",
                       c.x(tick), p.top, p.top + p.height);
    }
    fmt::format_to(std::back_inserter(svg),
                   R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" class="frame"/>)"
                   R"~(<text class="axis-title" transform="translate({:.1f},{:.1f}) rotate(-90)" text-anchor="middle">{}</text>)~"
                   "\n",
                   LEFT, p.top, PLOT_WIDTH, p.height, LEFT - 48, p.top + p.height / 2, escape(unit_title));
}

// Draws one legend entry at x and moves x on to where the next one starts, so a row is laid out by
// calling these helpers in sequence. The label is written as it stands, without escaping, and so
// must hold no markup characters.
void add_legend_line(std::string& svg, double& x, double y, const line_style& style, const char* label) {
    fmt::format_to(std::back_inserter(svg),
                   R"(<line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="{}" stroke-width="{}" {}/>)"
                   R"(<text x="{:.1f}" y="{:.1f}" class="legend">{}</text>)",
                   x, y, x + 22, y, style.colour, style.width, style.extra, x + 28, y + 4, label);
    // Text cannot be measured here, so its width is estimated at 8 units a character. A label of
    // 13 characters moves x by 44 + 104 = 148.
    x += 44 + 8.0 * static_cast<double>(std::string_view(label).size());
}

void add_legend_box(std::string& svg, double& x, double y, const char* colour, const char* extra, const char* label) {
    fmt::format_to(std::back_inserter(svg),
                   R"(<rect x="{:.1f}" y="{:.1f}" width="16" height="11" fill="{}" {}/>)"
                   R"(<text x="{:.1f}" y="{:.1f}" class="legend">{}</text>)",
                   x, y - 6, colour, extra, x + 22, y + 4, label);
    // The swatch is 16 wide against the line sample's 22, hence the smaller fixed part: a label of
    // 6 characters moves x by 38 + 48 = 86.
    x += 38 + 8.0 * static_cast<double>(std::string_view(label).size());
}

// Refusal spans, beneath the lines.
void add_refusal_spans(chart& c, const std::vector<const time_bucket*>& buckets, double end_s, const panel& speeds,
                       const panel& levels) {
    auto out = std::back_inserter(c.svg);
    // The flag belongs to a whole bucket, so a span starts and ends on bucket boundaries even when
    // the refusal was shown for only part of one.
    for_each_run(buckets, end_s, [](const time_bucket& b) { return b.refusal_shown; },
                 [&](bool shown, double from, double to) {
                     if (!shown) {
                         return;
                     }
                     const double x0 = c.x(from);
                     // At least 1.5 units wide, so that a brief refusal in a long ride can still
                     // be seen and pointed at. The tooltip keeps the real times.
                     const double width = std::max(c.x(to) - x0, 1.5);
                     // One rectangle per panel and not one tall one, which leaves the gap between
                     // the panels clear.
                     for (const panel& p : {speeds, levels}) {
                         fmt::format_to(out,
                                        R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}" )"
                                        R"(fill-opacity="0.16"><title>refusal shown {:.1f} s to {:.1f} s</title></rect>)"
                                        "\n",
                                        x0, p.top, width, p.height, REFUSAL_COLOUR, from, to);
                     }
                 });
}

// Each device fault's window, from its beginning to its end (or the ride's), shaded beneath the lines.
void add_fault_windows(chart& c, const ride_digest& digest, double end_s, const panel& speeds, const panel& levels) {
    auto out = std::back_inserter(c.svg);
    // Taken from the events and not from the buckets, so the edges are the exact event times.
    // Overlapping windows are each drawn, and their tints add up.
    const std::vector<fault_window> windows = fault_windows(digest.faults(), end_s);
    for (const fault_window& window : windows) {
        const double x0 = c.x(window.from_s);
        // The same least width as for refusals, for a fault that ends almost as soon as it begins.
        const double width = std::max(c.x(window.to_s) - x0, 1.5);
        for (const panel& p : {speeds, levels}) {
            fmt::format_to(out,
                           R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{:.1f}" fill="{}" )"
                           R"(fill-opacity="0.09"><title>{} ({:.1f} s to {:.1f} s)</title></rect>)"
                           "\n",
                           x0, p.top, width, p.height, FAULT_COLOUR, escape(window.name), window.from_s,
                           window.to_s);
        }
    }
}

// The vehicle's speed broad and the commanded speed thin on top, so both show where they agree.
void add_lines(chart& c, const std::vector<const time_bucket*>& buckets, const panel& speeds, const panel& levels) {
    // The dashed limit goes first so that both speed lines stay visible where they run along it.
    // The lambdas name their return type as a reference because a plain lambda would return a
    // copy, and the std::function would then hand add_series a reference to a destroyed temporary.
    add_series(c, buckets, speeds, [](const time_bucket& b) -> const extremum& { return b.speed_limit; }, 1.0,
               {LIMIT_COLOUR, 1.8, R"(stroke-dasharray="7 4")"});
    add_series(c, buckets, speeds, [](const time_bucket& b) -> const extremum& { return b.vehicle_speed; }, 1.0,
               {VEHICLE_COLOUR, 3.2, R"(stroke-opacity="0.75")"});
    add_series(c, buckets, speeds, [](const time_bucket& b) -> const extremum& { return b.commanded_speed; }, 1.0,
               {COMMANDED_COLOUR, 1.3, ""});
    add_series(c, buckets, levels, [](const time_bucket& b) -> const extremum& { return b.battery_pct; }, 1.0,
               {BATTERY_COLOUR, 1.8, ""});
    // Scaled by 100 to turn a fraction into percent, so that throttle can share the panel with the
    // battery: 0.35 is drawn at 35. The same factor is used where timeline_chart finds the panel's
    // top.
    add_series(c, buckets, levels, [](const time_bucket& b) -> const extremum& { return b.throttle; }, 100.0,
               {THROTTLE_COLOUR, 1.8, ""});
}

// The lock strip and the zone strip, each named on the left.
void add_lock_and_zone_strips(chart& c, const std::vector<const time_bucket*>& buckets, double end_s) {
    auto out = std::back_inserter(c.svg);
    // 0 unlocked, 1 locked, 2 both within the bucket.
    for_each_run(buckets, end_s,
                 [](const time_bucket& b) { return b.locked_samples == 0 ? 0 : b.locked_samples == b.samples ? 1 : 2; },
                 [&](int state, double from, double to) {
                     // A bucket holding both locked and unlocked samples gets a shade of its own,
                     // since the strip cannot tell where within it the lock changed.
                     const char* colour = state == 0 ? UNLOCKED_COLOUR : state == 1 ? LOCKED_COLOUR : "#8fa89a";
                     const char* name = state == 0 ? "unlocked" : state == 1 ? "locked" : "lock changed";
                     fmt::format_to(out,
                                    R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{}" fill="{}">)"
                                    R"(<title>{} {:.1f} s to {:.1f} s</title></rect>)"
                                    "\n",
                                    c.x(from), LOCK_TOP, std::max(c.x(to) - c.x(from), 0.8), STRIP_HEIGHT, colour,
                                    name, from, to);
                 });
    // A bucket counts for one zone only, the one main_zone returns, so the strip can pass over
    // another zone touched within the same bucket.
    for_each_run(buckets, end_s, [](const time_bucket& b) { return b.main_zone(); },
                 [&](hostkit::zone zone, double from, double to) {
                     const double x0 = c.x(from);
                     // The least width is smaller here than for the refusal spans: the strips are
                     // filled from end to end, and a wider minimum would cover more of the
                     // neighbouring run.
                     const double width = std::max(c.x(to) - x0, 0.8);
                     fmt::format_to(out,
                                    R"(<rect x="{:.1f}" y="{:.1f}" width="{:.1f}" height="{}" fill="{}">)"
                                    R"(<title>{} {:.1f} s to {:.1f} s</title></rect>)"
                                    "\n",
                                    x0, ZONE_TOP, width, STRIP_HEIGHT, zone_colour(zone), zone_label(zone), from, to);
                     const std::string_view name = zone_name(zone);
                     // The name is written only where it fits, at an estimated 7 units a character
                     // plus 8 of padding: a name of 10 characters needs a run wider than 78.
                     // Shorter runs still have their tooltip.
                     if (zone != hostkit::zone::none && width > 7.0 * static_cast<double>(name.size()) + 8) {
                         fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="strip-label" text-anchor="middle">{}</text>)",
                                        x0 + width / 2, ZONE_TOP + 12, name);
                     }
                 });
    // Written outside the runs, so the strips keep their names even when there are no buckets to
    // draw.
    fmt::format_to(out,
                   R"(<text x="{0:.1f}" y="{1:.1f}" class="strip-name" text-anchor="end">lock</text>)"
                   R"(<text x="{0:.1f}" y="{2:.1f}" class="strip-name" text-anchor="end">zone</text>)"
                   "\n",
                   LEFT - 6, LOCK_TOP + 12, ZONE_TOP + 12);
}

// The alert: every alert event, or the summary's time when no event was kept.
void add_alerts(chart& c, const ride_digest& digest, const ride_summary& summary) {
    auto out = std::back_inserter(c.svg);
    std::vector<double> alert_times;
    for (const ride_event& alert : digest.alerts()) {
        alert_times.push_back(alert.time_s);
    }
    // A negative time in the summary counts as no alert, so 0 is a valid time. The summary is
    // consulted only when the digest holds no alert, which avoids drawing the same alert twice.
    if (alert_times.empty() && summary.alert_time_s >= 0.0) {
        alert_times.push_back(summary.alert_time_s);
    }
    for (double time_s : alert_times) {
        const double x = c.x(time_s);
        // The line runs from the top of the speed panel to the bottom of the zone strip, so the
        // alert can be read against every series and both strips. Its label sits inside the panel,
        // just right of the line.
        fmt::format_to(out,
                       R"(<g><title>alert sent at {:.1f} s</title><line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" )"
                       R"(stroke="{}" stroke-width="1.6" stroke-dasharray="4 3"/>)"
                       R"(<text x="{:.1f}" y="{:.1f}" class="alert-label">alert {:.1f} s</text></g>)"
                       "\n",
                       time_s, x, SPEED_TOP, x, ZONE_TOP + STRIP_HEIGHT, ALERT_COLOUR, x + 4, SPEED_TOP + 14, time_s);
    }
}

// Device faults beginning or ending: marks on the top edge, the text on pointing.
void add_fault_marks(chart& c, const ride_digest& digest) {
    auto out = std::back_inserter(c.svg);
    for (const ride_event& fault : digest.faults()) {
        const double x = c.x(fault.time_s);
        // The triangle points down, its tip on the panel's top edge and its body in the 10 units
        // above, clear of the curves. Beginnings and ends look alike and are told apart by the
        // tooltip.
        fmt::format_to(out,
                       R"(<g><title>{:.1f} s: {}</title><path d="M{:.1f},{:.1f} l-6,-10 h12 z" fill="{}" stroke="#fff"/></g>)"
                       "\n",
                       fault.time_s, escape(fault.text), x, SPEED_TOP, FAULT_COLOUR);
    }
}

// The safety monitors' findings: a bar over each one's time, a diamond where it began.
void add_finding_bars(chart& c, const ride_summary& summary) {
    auto out = std::back_inserter(c.svg);
    for (const monitor_finding& finding : summary.findings) {
        // The rule's numeric value picks the row: rule 0 lies at 44 + 3 = 47 and rule 2 at 61.
        // Reordering the enumerators therefore moves the rows, and a large value would push its
        // row down into the curves.
        const double y = SPEED_TOP + 3 + FINDING_ROW * static_cast<double>(finding.rule);
        const double x0 = c.x(finding.from_s);
        // Keeps a finding that lasted only an instant from becoming a line of no length.
        const double x1 = std::max(c.x(finding.to_s), x0 + 1.5);
        // The bar is 4 thick in rows of 7, so bars of different rules do not touch. The path
        // starts 4 above the bar's centre, which centres the diamond on the moment the finding
        // began.
        fmt::format_to(out,
                       R"(<g><title>{}</title><line x1="{:.1f}" y1="{:.1f}" x2="{:.1f}" y2="{:.1f}" stroke="{}" )"
                       R"(stroke-width="4" stroke-opacity="0.55"/><path d="M{:.1f},{:.1f} l4,4 l-4,4 l-4,-4 z" fill="{}" )"
                       R"(stroke="#fff"/></g>)"
                       "\n",
                       escape(finding.text), x0, y, x1, y, FINDING_COLOUR, x0, y - 4, FINDING_COLOUR);
    }
}

// The time axis: ticks, labels and title.
void add_time_axis(chart& c, const time_axis& axis) {
    auto out = std::back_inserter(c.svg);
    for (double tick : axis.ticks) {
        // Goes through the same chart::x as the curves, so labels and data cannot drift apart.
        const double x = c.x(tick);
        fmt::format_to(out,
                       R"(<line x1="{0:.1f}" y1="{1:.1f}" x2="{0:.1f}" y2="{2:.1f}" class="axis"/>)"
                       R"(<text x="{0:.1f}" y="{3:.1f}" class="tick" text-anchor="middle">{4}</text>)",
                       x, AXIS_Y, AXIS_Y + 5, AXIS_Y + 18, axis.label(tick));
    }
    fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="axis-title" text-anchor="middle">{}</text>)" "\n",
                   LEFT + PLOT_WIDTH / 2, AXIS_Y + 38, axis.title());
}

// Legends: the lines above the chart, the strips' colours below the axis.
void add_legends(chart& c) {
    // The inserter refers to the string object and not to its buffer, so it stays valid while the
    // helpers also append to c.svg and make it grow.
    auto out = std::back_inserter(c.svg);
    // Passed by reference to each helper and moved along the row. Adding or lengthening an entry
    // shifts all that follow, and nothing wraps, so the row has to fit in WIDTH.
    double x = LEFT;
    add_legend_line(c.svg, x, LEGEND_Y, {VEHICLE_COLOUR, 3.2, R"(stroke-opacity="0.75")"}, "vehicle speed");
    add_legend_line(c.svg, x, LEGEND_Y, {COMMANDED_COLOUR, 1.6, ""}, "commanded speed");
    add_legend_line(c.svg, x, LEGEND_Y, {LIMIT_COLOUR, 2, R"(stroke-dasharray="7 4")"}, "speed limit");
    add_legend_line(c.svg, x, LEGEND_Y, {THROTTLE_COLOUR, 2, ""}, "throttle (%)");
    add_legend_line(c.svg, x, LEGEND_Y, {BATTERY_COLOUR, 2, ""}, "battery (%)");
    add_legend_box(c.svg, x, LEGEND_Y, REFUSAL_COLOUR, R"(fill-opacity="0.25")", "refusal shown");
    add_legend_line(c.svg, x, LEGEND_Y, {ALERT_COLOUR, 2, R"(stroke-dasharray="4 3")"}, "alert");
    // The marker is a triangle that neither helper can draw, so it is written out here. It does
    // not advance x, and so has to stay the last entry of its row.
    fmt::format_to(out, R"(<path d="M{:.1f},{:.1f} l-6,-10 h12 z" fill="{}"/><text x="{:.1f}" y="{:.1f}" class="legend">device fault</text>)",
                   x + 8, LEGEND_Y + 5, FAULT_COLOUR, x + 20, LEGEND_Y + 4);

    // Back to the left edge for the second row, below the axis title. It lies at 514 + 60 = 574,
    // within the drawing's height of 588.
    x = LEFT;
    const double key_y = AXIS_Y + 60;
    add_legend_box(c.svg, x, key_y, LOCKED_COLOUR, "", "locked");
    add_legend_box(c.svg, x, key_y, UNLOCKED_COLOUR, "", "unlocked");
    x += 24;
    for (const hostkit::zone zone : hostkit::ZONES) {
        // A copy in a std::string, because the helper takes a C string and a string_view need not
        // end in a null character.
        const std::string label(zone_label(zone));
        // The formatted attribute is a temporary that lives until the call returns, which is long
        // enough, as the helper only copies it into the SVG.
        add_legend_box(c.svg, x, key_y, zone_colour(zone), fmt::format(R"(stroke="{}")", zone_edge_colour(zone)).c_str(),
                       label.c_str());
    }
    x += 24;
    add_legend_box(c.svg, x, key_y, FAULT_COLOUR, R"(fill-opacity="0.2")", "device fault window");
    fmt::format_to(out, R"(<path d="M{:.1f},{:.1f} l4,4 l-4,4 l-4,-4 z" fill="{}"/><text x="{:.1f}" y="{:.1f}" class="legend">)"
                        R"(safety monitor finding (a row per rule)</text>)",
                   x + 6, key_y - 4, FINDING_COLOUR, x + 16, key_y + 4);
}

}  // namespace

// Works in two passes over the buckets: the first finds the time and value ranges, which fix the
// scales, and the second draws with them. The result is a complete svg element to place in the
// page.
std::string timeline_chart(const ride_digest& digest, const ride_summary& summary) {
    const std::vector<const time_bucket*> buckets = digest.buckets();
    // The summary's duration is only a lower bound. A bucket that ends later extends the axis,
    // since its points would otherwise pile up at the right edge.
    double end_s = summary.duration_s;
    // the usual full scales
    double speed_top = hostkit::FULL_SPEED;
    // Both tops start at full scale and can only grow, so quiet rides stay comparable with each
    // other and unusual values still fit. Readings that are not finite are passed over, because a
    // single infinity would ruin the scale.
    double level_top = 100.0;
    for (const time_bucket* bucket : buckets) {
        end_s = std::max(end_s, bucket->last_time_s);
        for (double value : {bucket->vehicle_speed.max, bucket->commanded_speed.max, bucket->speed_limit.max}) {
            speed_top = std::isfinite(value) ? std::max(speed_top, value) : speed_top;
        }
        for (double value : {bucket->throttle.max * 100.0, bucket->battery_pct.max}) {
            level_top = std::isfinite(value) ? std::max(level_top, value) : level_top;
        }
    }
    // The steps come from the tops before headroom is added, so the added 6% does not influence
    // the spacing of the grid.
    const double speed_step = nice_step(speed_top, 5);
    const double level_step = nice_step(level_top, 4);
    // Headroom above the highest value, so a line at full scale does not hide in the frame.
    const panel speeds{SPEED_TOP, SPEED_HEIGHT, 0.0, speed_top * 1.06};
    const panel levels{LEVEL_TOP, LEVEL_HEIGHT, 0.0, level_top * 1.06};
    // Uses the same one second fallback as chart's constructor; the two must agree, or the ticks
    // would not match the positions.
    const time_axis axis = make_time_axis(end_s > 0.0 ? end_s : 1.0, 12);
    chart c(end_s);
    auto out = std::back_inserter(c.svg);

    fmt::format_to(out,
                   R"(<svg class="chart" viewBox="0 0 {} {}" width="100%" role="img" aria-label="Timeline of the ride">)"
                   "\n",
                   WIDTH, HEIGHT);
    add_grid(c, speeds, speed_step, fmt::format("speed ({})", summary.speed_unit), axis);
    add_grid(c, levels, level_step, "percent", axis);

    // Without buckets the frame, grid and legends are still drawn, with a note in the middle of
    // the speed panel. The calls after this block cope with an empty list or do not need one.
    if (buckets.empty()) {
        fmt::format_to(out, R"(<text x="{:.1f}" y="{:.1f}" class="empty" text-anchor="middle">no cycles recorded</text>)",
                       LEFT + PLOT_WIDTH / 2, SPEED_TOP + SPEED_HEIGHT / 2);
    } else {
        // Refusal spans and fault windows first, beneath the lines.
        add_refusal_spans(c, buckets, end_s, speeds, levels);
        add_fault_windows(c, digest, end_s, speeds, levels);
        add_lines(c, buckets, speeds, levels);
    }
    // From here on the parts lie over the curves, so that alerts, fault marks and findings are not
    // hidden by them.
    add_lock_and_zone_strips(c, buckets, end_s);
    add_alerts(c, digest, summary);
    add_fault_marks(c, digest);
    add_finding_bars(c, summary);
    add_time_axis(c, axis);
    add_legends(c);
    // The cursor the page's script moves to follow the pointer.
    fmt::format_to(out,
                   R"(<line id="chart-cursor" x1="0" y1="{:.1f}" x2="0" y2="{:.1f}" stroke="#111" stroke-width="1" )"
                   R"(stroke-opacity="0.5" visibility="hidden" pointer-events="none"/>)"
                   "\n",
                   SPEED_TOP, ZONE_TOP + STRIP_HEIGHT);
    c.svg += "</svg>\n";
    // A member is not moved out of a local object on its own in a return statement; without the
    // explicit move the whole SVG text would be copied.
    return std::move(c.svg);
}

// Writes the bucket values as compact JSON for the page's readout. It takes the same buckets and
// the same end of time as timeline_chart, so a position on the chart leads to the matching row.
std::string chart_readout_data(const ride_digest& digest, const ride_summary& summary) {
    const std::vector<const time_bucket*> buckets = digest.buckets();
    // Must follow the same rule as in timeline_chart. If only one of them changed, times worked
    // out from a position would be off by the ratio of the two ends.
    double end_s = summary.duration_s;
    for (const time_bucket* bucket : buckets) {
        end_s = std::max(end_s, bucket->last_time_s);
    }
    std::string data;
    auto out = std::back_inserter(data);
    // With left, width and end_s a position x in chart units becomes the time (x - left) / width *
    // end_s, the inverse of chart::x. The unit is reduced to one of two fixed words, so no free
    // text enters the JSON. Doubled braces are fmt's way of writing a single one.
    fmt::format_to(out, R"({{"left":{},"width":{},"chart_width":{},"end_s":{},"unit":"{}","zones":[)", LEFT, PLOT_WIDTH,
                   WIDTH, end_s > 0.0 ? end_s : 1.0, summary.speed_unit == "km/h" ? "km/h" : "mph");
    for (const hostkit::zone zone : hostkit::ZONES) {
        // The comma is left out for none and for no other zone, so the list is valid JSON only
        // while none comes first in hostkit::ZONES.
        fmt::format_to(out, R"({}"{}")", zone == hostkit::zone::none ? "" : ",", zone_label(zone));
    }
    fmt::format_to(out, R"(],"buckets":[)");
    const char* separator = "";
    // JSON has no NaN or infinity, hence null. Three significant digits are enough for a readout:
    // 12.345 becomes 12.3.
    auto number = [](double value) { return std::isfinite(value) ? fmt::format("{:.3g}", value) : std::string("null"); };
    for (const time_bucket* b : buckets) {
        // The same codes as in the lock strip: 0 unlocked, 1 locked, 2 both.
        const int lock = b->locked_samples == 0 ? 0 : b->locked_samples == b->samples ? 1 : 2;
        // Rows are arrays without names to save space, so the order is a contract with whatever
        // reads them: first and last time, vehicle speed minimum and maximum, commanded maximum,
        // limit minimum, throttle maximum, battery minimum, zone index, lock code, refusal flag,
        // commanded minimum, throttle minimum. A new value belongs at the end, where it leaves the
        // existing positions alone.
        fmt::format_to(out, "{}[{:.3f},{:.3f},{},{},{},{},{},{},{},{},{},{},{}]", separator, b->first_time_s,
                       b->last_time_s, number(b->vehicle_speed.min), number(b->vehicle_speed.max),
                       number(b->commanded_speed.max), number(b->speed_limit.min), number(b->throttle.max * 100.0),
                       number(b->battery_pct.min), hostkit::zone_index(b->main_zone()), lock, b->refusal_shown ? 1 : 0,
                       number(b->commanded_speed.min), number(b->throttle.min * 100.0));
        separator = ",";
    }
    data += "]}";
    return data;
}

}  // namespace vqsim::report
