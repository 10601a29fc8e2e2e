// The report is one page that needs nothing from outside, holds the chart,
// the map, the summary and the expectations, and stays small however long
// the ride.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"
#include "sim/outputs/synthetic_ride.h"

namespace {

// The tests feed a report by hand or from a synthetic ride, then read the finished page back and
// search it as plain text. Nothing here parses HTML, so the checks rest on exact strings such as
// class names, titles and escapes, and a change to the page's markup can break them. Two helpers
// count matches and the points of drawn lines, the latter to bound the page of a ten-hour ride.
// The file is read only after the ride has been played or on_finish has returned.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search resumes behind each match, so overlapping matches count once: "aaa" holds "aa"
    // one time. The part must not be empty, or the position would not advance.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// Points of every polyline in the page. Read by search, not std::regex, whose
// matcher recurses once a character and overflows the stack on a long line.
size_t polyline_points(const std::string& page) {
    size_t points = 0;
    // The leading space keeps an attribute whose name merely ends in "points" from matching.
    const std::string attribute = " points=\"";
    for (size_t tag = page.find("<polyline"); tag != std::string::npos; tag = page.find("<polyline", tag + 1)) {
        const size_t tag_end = page.find('>', tag);
        const size_t start = page.find(attribute, tag);
        // An attribute found past the end of this tag belongs to a later one. Counting it here
        // would count that line's points twice.
        if (start == std::string::npos || start > tag_end) {
            continue;
        }
        const size_t from = start + attribute.size();
        // A point is written as x,y with one comma, so commas count points: "0,1 2,3" gives 2.
        points += count_of(page.substr(from, page.find('"', from) - from), ",");
    }
    return points;
}

class HtmlReport : public vqsim_test::output_test {
protected:
    std::string report_of(const vqsim::synthetic_ride& ride) {
        // The report is a temporary that lives until the end of this statement, so it has been
        // destroyed before the file is read.
        ride.play(*vqsim::make_html_report(file("r.html")));
        return vqsim_test::read_file(file("r.html"));
    }
};

TEST_F(HtmlReport, IsOneSelfContainedPageWithChartMapSummaryAndExpectations) {
    vqsim::synthetic_ride ride;
    ride.duration_s = 120.0;
    const std::string page = report_of(ride);
    EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
    EXPECT_TRUE(page.ends_with("</html>\n"));
    // The bare "//" also catches addresses without a scheme, and with "http:" it rules out a
    // namespace address on the svg elements, which inline SVG in HTML does not need.
    for (const char* outside : {"http:", "https:", "//", "src=", "<link", "@import", "url("}) {
        EXPECT_EQ(page.find(outside), std::string::npos) << "refers outside: " << outside;
    }
    EXPECT_NE(page.find("<title>synthetic ride through the zones"), std::string::npos);
    EXPECT_EQ(count_of(page, "<svg class=\"chart\""), 1U);
    EXPECT_EQ(count_of(page, "<svg class=\"map\""), 1U);
    for (const char* zone : {">no-drive<", ">no-parking<", ">reduced-speed<"}) {
        EXPECT_NE(page.find(zone), std::string::npos) << zone;
    }
    EXPECT_NE(page.find("<title>refusal 1 at"), std::string::npos) << "a refusal marker on the map";
    EXPECT_NE(page.find("refusal shown"), std::string::npos) << "a refusal span on the chart";
    EXPECT_NE(page.find("alert sent at"), std::string::npos);
    EXPECT_NE(page.find("speed (mph)"), std::string::npos) << "the speed axis names its unit";
    EXPECT_NE(page.find("2 passed, 1 failed"), std::string::npos);
    EXPECT_NE(page.find("speed 7.41 at 40.0 s"), std::string::npos) << "why an expectation failed";
    EXPECT_NE(page.find("id=\"summary\""), std::string::npos);
    // The ten-hour ride below looks for the same tag without "open", so the two tests together fix
    // both states of the log.
    EXPECT_NE(page.find("<details open>"), std::string::npos) << "a short log starts open";
}

TEST_F(HtmlReport, EscapesWhatTheRideWrote) {
    auto report = vqsim::make_html_report(file("r.html"));
    // The name is given here and again in the summary, so it has to be escaped whichever of the
    // two the page prints.
    report->on_start({"<script>alert(1)</script>", "km/h", 1.0, {}});
    vqsim::cycle_sample sample;
    sample.cycle = 1;
    report->on_cycle(sample);
    // Besides the markup characters this holds a control character, which must come out as the
    // four visible characters \x01.
    report->on_event(vqsim_test::display_event(0.03, 1, "A&B <b> \"q\" \x01", ""));
    vqsim::ride_summary summary;
    summary.scenario_name = "<script>alert(1)</script>";
    summary.speed_unit = "km/h";
    summary.expectations.push_back({"display shows '<'", false, "saw \"&\""});
    report->on_finish(summary);
    const std::string page = vqsim_test::read_file(file("r.html"));
    // Only the opening tag of the name is searched for, since a page may hold a script element of
    // its own.
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("A&amp;B &lt;b&gt; &quot;q&quot; \\x01"), std::string::npos);
    EXPECT_NE(page.find("display shows &#39;&lt;&#39;"), std::string::npos);
    EXPECT_NE(page.find("speed (km/h)"), std::string::npos);
}

// A jumped fix shows where the receiver put the vehicle; an all-zero one lies off the map and is counted.
TEST_F(HtmlReport, MarksFixesTheReceiverGotWrong) {
    auto report = vqsim::make_html_report(file("r.html"));
    report->on_start({"faulty receiver", "mph", 30.0, {}});
    vqsim::cycle_sample sample;
    for (uint64_t cycle = 1; cycle <= 1000; ++cycle) {
        sample.cycle = cycle;
        sample.time_s = 0.03 * static_cast<double>(cycle);
        // Both positions are set afresh on each pass, so the shift below is not added up from
        // cycle to cycle and ends with its window.
        sample.latitude = sample.reported_latitude = 38.88;
        sample.longitude = sample.reported_longitude = -77.04;
        // Ten cycles, 300 to 309, which is 9.00 s to 9.27 s of the ride.
        if (cycle >= 300 && cycle < 310) {
            sample.reported_latitude += 0.001;  // about 111 m north
        }
        if (cycle >= 600 && cycle < 610) {
            sample.reported_latitude = sample.reported_longitude = 0.0;
        }
        report->on_cycle(sample);
    }
    report->on_finish({});
    const std::string page = vqsim_test::read_file(file("r.html"));
    EXPECT_NE(page.find("<title>reported 111 m off at"), std::string::npos);
    // Ten cycles were shifted, so more than ten marks would mean that right fixes or the all-zero
    // ones were marked as well.
    EXPECT_LE(count_of(page, "<title>reported "), 10U) << "only the jumped fixes are marked";
    EXPECT_NE(page.find(" reported fixes lie off this map"), std::string::npos);
}

TEST_F(HtmlReport, ARideWithoutCyclesStillGivesAPage) {
    auto report = vqsim::make_html_report(file("r.html"));
    report->on_start({"empty", "mph", 0.0, {}});
    report->on_finish({});
    const std::string page = vqsim_test::read_file(file("r.html"));
    EXPECT_NE(page.find("no cycles recorded"), std::string::npos);
    EXPECT_TRUE(page.ends_with("</html>\n"));
}

// Ten hours at ten cycles a second, the speed always changing, a display
// change every cycle and a refusal every minute.
TEST_F(HtmlReport, ATenHourRideStaysSmall) {
    auto report = vqsim::make_html_report(file("r.html"));
    report->on_start({"long ride", "mph", 36000.0, {}});
    vqsim::cycle_sample sample;
    // 360000 cycles of 0.1 s make the 36000 s given to on_start and to the summary.
    for (uint64_t cycle = 1; cycle <= 360000; ++cycle) {
        sample.cycle = cycle;
        sample.time_s = 0.1 * static_cast<double>(cycle);
        // The speed swings between 1 and 9 and rarely repeats, so the page cannot stay small just
        // by merging equal values.
        sample.vehicle_speed = 5.0 + 4.0 * std::sin(sample.time_s / 7.0);
        sample.latitude = 38.88 + 0.01 * std::sin(sample.time_s / 3000.0);
        sample.longitude = -77.04 + 0.01 * std::cos(sample.time_s / 3000.0);
        // 20 cycles in 600 are 2 s in each minute. The first span has only 19, as cycles start at
        // 1.
        sample.refusal_shown = cycle % 600 < 20;
        report->on_cycle(sample);
        vqsim::ride_event display = vqsim_test::display_event(sample.time_s, cycle, "Speed: 5.0", "Battery: 99%");
        display.latitude = sample.latitude;
        display.longitude = sample.longitude;
        report->on_event(display);
        if (cycle % 600 == 0) {
            // Copied from the display event to keep its time, cycle and position. With one per 600
            // cycles the ride has 600 refusals.
            vqsim::ride_event refusal = display;
            refusal.kind = vqsim::event_kind::refusal;
            refusal.text = "refused at speed 5.00 outside every zone";
            refusal.display_line1 = "Too fast to lock";
            refusal.display_line2.clear();
            report->on_event(refusal);
        }
    }
    vqsim::ride_summary summary;
    summary.duration_s = 36000.0;
    report->on_finish(summary);
    const std::string page = vqsim_test::read_file(file("r.html"));
    EXPECT_LT(page.size(), 2'000'000U);
    // 5 * 2048 + 2048 + 100 = 12388 points at most for 360000 cycles, so the lines must be thinned
    // out. The last 100 leaves room for other short lines.
    EXPECT_LT(polyline_points(page), 5U * 2 * 1024 + 2 * 1024 + 100) << "five series and the map track";
    EXPECT_NE(page.find("events in between are not kept"), std::string::npos);
    EXPECT_NE(page.find("<details>"), std::string::npos) << "a long log starts folded";
    EXPECT_NE(page.find("ride time (h:mm:ss)"), std::string::npos);
}

}  // namespace
