// The ride report: one HTML page with everything inline (styles, SVG, a few
// lines of script), so it opens anywhere, offline, and can be mailed as is.
// It holds the ride in a bounded digest and writes the page when the ride ends.
#include <fmt/format.h>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"
#include "sim/outputs/report_parts.h"
#include "sim/outputs/report_text.h"
#include "sim/outputs/ride_digest.h"

namespace vqsim {

namespace {

using report::escape;

constexpr size_t OPEN_LOG_ROWS = 300;  // a longer log starts folded

// The text reaches format_to as an argument, not as part of the format string, so its single
// braces come out as they are. The class names are shared with the markup written below: badge
// colours hang on pass, fail and none, so a rename has to be made on both sides.
constexpr const char* PAGE_STYLE = R"(
body { font: 14px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1d2328; background: #f3f4f6; margin: 0; }
main { max-width: 1400px; margin: 0 auto; padding: 18px 24px 40px; }
h1 { font-size: 26px; margin: 4px 0 2px; }
h2 { font-size: 18px; margin: 0 0 10px; }
section { background: #fff; border: 1px solid #dde1e6; border-radius: 8px; padding: 14px 18px; margin: 16px 0; }
.facts { color: #4b5563; margin: 0; }
.badge { display: inline-block; padding: 1px 9px; border-radius: 10px; font-weight: 600; font-size: 13px; }
.pass { background: #d9f2df; color: #16632f; } .fail { background: #fadbd8; color: #8e1b12; }
.none { background: #e5e7eb; color: #374151; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
th, td { padding: 4px 12px 4px 0; text-align: left; vertical-align: top; border-bottom: 1px solid #eceff2; }
td.num, th.num { text-align: right; padding-right: 18px; }
.columns { display: flex; gap: 48px; flex-wrap: wrap; }
.log td { font-family: ui-monospace, "DejaVu Sans Mono", monospace; font-size: 12.5px; white-space: pre; }
.log tr.omitted td { color: #6b7280; font-style: italic; font-family: inherit; }
.note { color: #6b7280; font-size: 12.5px; }
.readout { font: 12.5px ui-monospace, "DejaVu Sans Mono", monospace; color: #1d2328; background: #f6f7f9;
  border: 1px solid #e3e6ea; border-radius: 4px; padding: 4px 8px; margin-top: 4px; min-height: 18px; }
summary { cursor: pointer; font-weight: 600; }
svg text { font-family: system-ui, sans-serif; }
svg .tick { font-size: 12px; fill: #4b5563; } svg .axis-title { font-size: 13px; fill: #1d2328; }
svg .legend { font-size: 12.5px; fill: #1d2328; } svg .legend-title { font-size: 13px; font-weight: 600; }
svg .grid { stroke: #e7e9ec; stroke-width: 1; } svg .axis { stroke: #6b7280; }
svg .frame { fill: none; stroke: #9aa0a6; } svg .strip-name { font-size: 12px; fill: #4b5563; }
svg .strip-label { font-size: 11px; fill: #1d2328; } svg .alert-label { font-size: 12px; fill: #b0197e; font-weight: 600; stroke: #fff; stroke-width: 3px; paint-order: stroke; }
svg .zone-label { font-size: 13px; font-weight: 600; } svg .zone-limit { font-size: 12px; }
svg .marker-label { font-size: 11px; font-weight: 700; fill: #a61b1b; } svg .empty { font-size: 16px; fill: #6b7280; }
)";

// Shows only the log rows of the chosen kind, and the values under the pointer on the chart.
constexpr const char* PAGE_SCRIPT = R"(
document.getElementById('log-kind').addEventListener('change', function (e) {
  for (const row of document.querySelectorAll('#log tbody tr')) {
    row.hidden = e.target.value !== '' && row.dataset.kind !== e.target.value && !row.classList.contains('omitted');
  }
});
(function () {
  const data = JSON.parse(document.getElementById('chart-data').textContent);
  const chart = document.querySelector('svg.chart'), cursor = document.getElementById('chart-cursor');
  const readout = document.getElementById('readout');
  const zones = data.zones, locks = ['unlocked', 'locked', 'lock changed'];
  const range = (low, high, digits) => low === high || high === null ? (+low).toFixed(digits) :
    (+low).toFixed(digits) + '–' + (+high).toFixed(digits);
  chart.addEventListener('mousemove', function (e) {
    const x = (e.clientX - chart.getBoundingClientRect().left) / chart.getBoundingClientRect().width * data.chart_width;
    const t = (x - data.left) / data.width * data.end_s;
    if (t < 0 || t > data.end_s || data.buckets.length === 0) { cursor.setAttribute('visibility', 'hidden'); return; }
    let low = 0, high = data.buckets.length - 1;
    while (low < high) { const mid = (low + high + 1) >> 1; if (data.buckets[mid][0] <= t) low = mid; else high = mid - 1; }
    const b = data.buckets[low];
    cursor.setAttribute('x1', x); cursor.setAttribute('x2', x); cursor.setAttribute('visibility', 'visible');
    readout.textContent = b[0].toFixed(2) + ' s to ' + b[1].toFixed(2) + ' s · vehicle ' + range(b[2], b[3], 2) + ' ' +
      data.unit + ' · commanded ' + range(b[11], b[4], 2) + ' · limit ' + b[5] + ' · throttle ' +
      range(b[12], b[6], 0) + ' % · battery ' + (+b[7]).toFixed(1) + ' % · ' + zones[b[8]] + ' · ' + locks[b[9]] +
      (b[10] ? ' · refusal shown' : '');
  });
  chart.addEventListener('mouseleave', function () { cursor.setAttribute('visibility', 'hidden'); });
})();
)";

// Gathers during the ride and writes at its end: on_start sets up the digest, on_cycle and
// on_event feed it, and on_finish turns it into the page. The constructor opens and empties the
// file, so a path that cannot be written fails before the ride. If on_finish is never called, the
// file stays empty.
class html_report final : public ride_observer {
public:
    explicit html_report(const std::filesystem::path& path) : file_(path, "HTML report") {}

    // The digest needs the planned end time, which comes only with the setup, so the one made by
    // default is replaced here and whatever was added before this call is dropped. The setup is
    // kept for the map and as the fallback for an empty name or unit.
    void on_start(const ride_setup& setup) override {
        setup_ = setup;
        digest_ = ride_digest(setup.end_time_s);
    }
    void on_cycle(const cycle_sample& sample) override { digest_.add(sample); }
    void on_event(const ride_event& event) override { digest_.add(event); }

    // The sections never call wrote(), so the whole page gathers in memory and close() writes it
    // in one go. close() has to be called here: it throws when the write or the close fails, while
    // the destructor would lose that failure silently.
    void on_finish(const ride_summary& summary) override {
        write_page(summary);
        file_.close();
    }

private:
    void write_page(const ride_summary& summary) {
        const std::string name = summary.scenario_name.empty() ? setup_.scenario_name : summary.scenario_name;
        // A copy, because the summary is const and its unit may have to be filled in from the
        // setup. The parts below read the unit from shown, so they agree on it; passing summary
        // instead could leave it blank.
        ride_summary shown = summary;
        shown.speed_unit = summary.speed_unit.empty() ? setup_.speed_unit : summary.speed_unit;
        // An appender writes at the buffer's current end, so the iterator format_to returns can be
        // dropped, and writes through out and file_.append mix without overwriting each other. The
        // order of the calls is the order of the page.
        auto out = file_.out();
        fmt::format_to(out,
                       "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>{} · vq-sim ride report</title>\n<style>{}</style>\n</head>\n<body>\n<main>\n",
                       escape(name), PAGE_STYLE);
        write_heading(name, shown);
        // The script at the page's end finds readout and chart-data by these ids. It reads each
        // bucket by position, from b[0] and b[1], the start and end in seconds, up to b[12], and
        // its binary search needs the buckets in rising order of start. A change to the layout
        // chart_readout_data writes needs the same change in PAGE_SCRIPT.
        fmt::format_to(out,
                       "<section id=\"timeline\">\n<h2>Timeline</h2>\n{}"
                       "<div id=\"readout\" class=\"readout\">Point at the chart to read the values at that time.</div>\n"
                       "<script type=\"application/json\" id=\"chart-data\">{}</script>\n",
                       report::timeline_chart(digest_, shown), report::chart_readout_data(digest_, shown));
        // Widths under a second are given in whole milliseconds, as one decimal of a second would
        // blur them: 0.25 becomes 250 ms, while 1.5 becomes 1.5 s.
        fmt::format_to(out,
                       "<p class=\"note\">Each point of a line is the lowest or highest value within {}, so short "
                       "peaks stay visible.</p>\n</section>\n",
                       digest_.bucket_width_s() < 1.0 ? fmt::format("{:.0f} ms", digest_.bucket_width_s() * 1000)
                                                      : fmt::format("{:.1f} s", digest_.bucket_width_s()));
        fmt::format_to(out, "<section id=\"map\">\n<h2>Map</h2>\n{}</section>\n",
                       report::ride_map(digest_, setup_, shown));
        write_summary(shown);
        write_findings(shown);
        write_expectations(shown);
        write_log();
        // The script goes last because it runs as soon as it is parsed and looks up the log's
        // select, the chart and the readout at once. Placed in the head it would find none of them
        // and stop at the first.
        fmt::format_to(out, "</main>\n<script>{}</script>\n</body>\n</html>\n", PAGE_SCRIPT);
    }

    void write_heading(const std::string& name, const ride_summary& s) {
        auto out = file_.out();
        // An empty list is tested first, so a ride with nothing to check gets the grey badge and
        // not a green one for having no failures.
        const char* verdict_class = s.expectations.empty() ? "none" : s.failed() == 0 ? "pass" : "fail";
        fmt::format_to(out,
                       "<header>\n<h1>{}</h1>\n<p class=\"facts\">{} ride · {:.0f} m · {} cycles · top speed {:.2f} {} "
                       "· <span class=\"badge {}\">{} passed, {} failed</span></p>\n</header>\n",
                       escape(name), report::duration_text(s.duration_s), s.distance_m, s.cycles, s.top_speed,
                       escape(s.speed_unit), verdict_class, s.passed(), s.failed());
    }

    void write_summary(const ride_summary& s) {
        auto out = file_.out();
        fmt::format_to(out,
                       "<section id=\"summary\">\n<h2>Summary</h2>\n<div class=\"columns\">\n<table>\n<thead><tr><th>zone</th>"
                       "<th class=\"num\">distance (m)</th><th class=\"num\">time (s)</th><th class=\"num\">top speed ({})"
                       "</th></tr></thead>\n<tbody>\n",
                       escape(s.speed_unit));
        // The rows add up to the whole ride: the splash first, then each zone's cycles.
        fmt::format_to(out,
                       "<tr><td>start-up</td><td class=\"num\">0.0</td><td class=\"num\">{:.1f}</td>"
                       "<td class=\"num\">0.00</td></tr>\n",
                       s.startup_s);
        // Each zone gets a row even when the ride never entered it. Cycles outside the zones are
        // counted under zone none, which gets a readable label here in place of its own name.
        for (const hostkit::zone zone : hostkit::ZONES) {
            const zone_totals& totals = s.per_zone[hostkit::zone_index(zone)];
            fmt::format_to(out,
                           "<tr><td>{}</td><td class=\"num\">{:.1f}</td><td class=\"num\">{:.1f}</td>"
                           "<td class=\"num\">{:.2f}</td></tr>\n",
                           zone == hostkit::zone::none ? "outside the zones" : zone_name(zone), totals.distance_m, totals.time_s,
                           totals.top_speed);
        }
        // The totals come from the summary and are not added up from the rows, which are rounded
        // one by one: three rows of 0.04 m each print 0.0, while their total of 0.12 prints 0.1.
        fmt::format_to(out,
                       "<tr><th>whole ride</th><th class=\"num\">{:.1f}</th><th class=\"num\">{:.1f}</th>"
                       "<th class=\"num\">{:.2f}</th></tr>\n</tbody>\n</table>\n",
                       s.distance_m, s.duration_s, s.top_speed);
        // A negative alert time stands for no alert, so an alert at time zero still prints as "at
        // 0.0 s".
        fmt::format_to(out,
                       "<table>\n<tbody>\n<tr><td>duration</td><td class=\"num\">{}</td></tr>\n"
                       "<tr><td>cycles</td><td class=\"num\">{}</td></tr>\n"
                       "<tr><td>refusals</td><td class=\"num\">{}</td></tr>\n"
                       "<tr><td>lock changes</td><td class=\"num\">{}</td></tr>\n"
                       "<tr><td>alert</td><td class=\"num\">{}</td></tr>\n</tbody>\n</table>\n</div>\n</section>\n",
                       report::duration_text(s.duration_s), s.cycles, s.refusals, s.lock_changes,
                       s.alert_time_s >= 0.0 ? fmt::format("at {:.1f} s", s.alert_time_s) : std::string("not sent"));
    }

    void write_findings(const ride_summary& s) {
        auto out = file_.out();
        fmt::format_to(out, "<section id=\"findings\">\n<h2>Safety monitors · {} finding{}</h2>\n", s.findings.size(),
                       s.findings.size() == 1 ? "" : "s");
        // The heading above has already opened the section, so this early way out has to close it
        // itself; otherwise the next section would end up nested inside.
        if (s.findings.empty()) {
            file_.append("<p class=\"note\">No monitor found a rule broken.</p>\n</section>\n");
            return;
        }
        file_.append("<table>\n<thead><tr><th>rule</th><th class=\"num\">from (s)</th><th class=\"num\">to (s)</th>"
                     "<th>what happened</th></tr></thead>\n<tbody>\n");
        for (const monitor_finding& finding : s.findings) {
            fmt::format_to(out,
                           "<tr><td><span class=\"badge fail\">{}</span></td><td class=\"num\">{:.3f}</td>"
                           "<td class=\"num\">{:.3f}</td><td>{}</td></tr>\n",
                           monitor_rule_name(finding.rule), finding.from_s, finding.to_s, escape(finding.text));
        }
        file_.append("</tbody>\n</table>\n</section>\n");
    }

    void write_expectations(const ride_summary& s) {
        auto out = file_.out();
        fmt::format_to(out, "<section id=\"expectations\">\n<h2>Expectations · {} passed, {} failed{}</h2>\n",
                       s.passed(), s.failed(),
                       s.undecided() > 0 ? fmt::format(", {} undecided", s.undecided()) : std::string());
        if (s.expectations.empty()) {
            file_.append("<p class=\"note\">The scenario states no expectations.</p>\n</section>\n");
            return;
        }
        file_.append("<table>\n<tbody>\n");
        for (const expectation_result& result : s.expectations) {
            // Undecided is tested first, so the passed flag of an expectation the ride never
            // settled has no say. The words pass and fail double as style classes; undecided has
            // no class of its own and borrows the grey none.
            const char* verdict = result.undecided ? "undecided" : result.passed ? "pass" : "fail";
            fmt::format_to(out, "<tr><td><span class=\"badge {}\">{}</span></td><td>{}</td><td>{}</td></tr>\n",
                           result.undecided ? "none" : verdict, verdict, escape(result.description),
                           escape(result.detail));
        }
        file_.append("</tbody>\n</table>\n</section>\n");
    }

    // The filter compares data-kind with the text of the chosen option, so both must come from
    // event_kind_name. The event is formatted first and escaped afterwards as a whole, which
    // covers every character its formatter puts out.
    void write_event_row(const ride_event& event) {
        fmt::format_to(file_.out(),
                       "<tr data-kind=\"{0}\"><td class=\"num\">{1:.3f}</td><td class=\"num\">{2}</td><td>{0}</td><td>{3}</td></tr>\n",
                       event_kind_name(event.kind), event.time_s, event.cycle, escape(fmt::format("{}", event)));
    }

    void write_log() {
        const kept_events& events = digest_.events();
        auto out = file_.out();
        // Only rows the page really holds decide the folding, while the heading gives the full
        // total: with 200 first and 200 last events kept out of 5000, the log is titled 5000
        // events and starts folded, since 400 is above 300. Exactly 300 rows still start open.
        const size_t kept = events.first.size() + events.last.size();
        fmt::format_to(out, "<section id=\"events\">\n<details{}>\n<summary>Event log · {} events</summary>\n",
                       kept <= OPEN_LOG_ROWS ? " open" : "", events.total);
        file_.append("<p class=\"note\">");
        bool first = true;
        // Walks the enum by number, from 0 through expectation, so the kinds must be numbered
        // without gaps and expectation must stay the last. A kind added after it would be missing
        // from these counts and from the filter below.
        for (int kind = 0; kind <= static_cast<int>(event_kind::expectation); ++kind) {
            const size_t count = digest_.count_of(static_cast<event_kind>(kind));
            if (count != 0) {
                fmt::format_to(out, "{}{} {}", first ? "" : " · ", count, event_kind_name(static_cast<event_kind>(kind)));
                first = false;
            }
        }
        file_.append("</p>\n<p><label>show <select id=\"log-kind\"><option value=\"\">every kind</option>");
        for (int kind = 0; kind <= static_cast<int>(event_kind::expectation); ++kind) {
            // An option without a value attribute takes its text as its value, which is what the
            // script compares with data-kind. Kinds that did not occur are not offered.
            if (digest_.count_of(static_cast<event_kind>(kind)) != 0) {
                fmt::format_to(out, "<option>{}</option>", event_kind_name(static_cast<event_kind>(kind)));
            }
        }
        file_.append(
            "</select></label></p>\n<table class=\"log\" id=\"log\">\n<thead><tr><th class=\"num\">time (s)</th>"
            "<th class=\"num\">cycle</th><th>kind</th><th>what</th></tr></thead>\n<tbody>\n");
        for (const ride_event& event : events.first) {
            write_event_row(event);
        }
        // The gap row stands between the two kept runs, where the events are absent. It has no
        // data-kind, and the script exempts the class omitted from hiding, so the reader sees the
        // gap under any filter.
        if (events.omitted() != 0) {
            fmt::format_to(out,
                           "<tr class=\"omitted\"><td colspan=\"4\">… {} events in between are not kept in this "
                           "report; the CSV and JSONL traces have every cycle and call …</td></tr>\n",
                           events.omitted());
        }
        for (const ride_event& event : events.last) {
            write_event_row(event);
        }
        file_.append("</tbody>\n</table>\n</details>\n</section>\n");
    }

    output_file file_;
    ride_setup setup_;
    ride_digest digest_;
};

}  // namespace

std::unique_ptr<ride_observer> make_html_report(const std::filesystem::path& path) {
    return std::make_unique<html_report>(path);
}

}  // namespace vqsim
