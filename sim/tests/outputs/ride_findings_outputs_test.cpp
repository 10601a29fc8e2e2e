// The outputs that carry a ride's verdicts and findings to other tools: the
// JUnit report (one test case per expectation, undecided ones skipped), the
// GeoJSON export (zones, route, fixes, findings) and the HTML report's marks
// of findings and fault windows, each read back as those tools would.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include <string>

#include "sim/outputs/outputs.h"
#include "sim/tests/outputs/output_test_support.h"

namespace {

using namespace vqsim;

// Plays one fixed ride into each of three outputs and reads the written file back. The ride has
// 200 cycles, a fault window, three expectations with different verdicts and one finding.
// ride_into drives the observer in the order start, cycles with their events, finish, and the
// tests then parse the XML or JSON, or search the page text. The expected strings and numbers in
// the tests come straight from these two helpers, so change them together.
monitor_finding intrusion() {
    monitor_finding finding;
    finding.rule = monitor_rule::no_drive_intrusion;
    finding.from_s = 12.0;
    finding.to_s = 20.0;
    finding.latitude = 38.8922;
    finding.longitude = -77.0345;
    finding.end_latitude = 38.8925;
    finding.end_longitude = -77.0345;
    finding.amount = 32.3;
    finding.text = "no-drive-intrusion: 32.3 m covered inside the no-drive zone from 12.000 s to 20.000 s";
    return finding;
}

// Twenty seconds north into the no-drive zone, with a fault from 5 s to 8 s.
ride_summary ride_into(ride_observer& output) {
    output.on_start({"into the no-drive zone", "mph", 20.0, {}});
    cycle_sample sample;
    for (uint64_t cycle = 1; cycle <= 200; ++cycle) {
        sample.cycle = cycle;
        // Cycles are 0.1 s apart, so cycle 200 falls on the ride's 20 s end.
        sample.time_s = 0.1 * static_cast<double>(cycle);
        // Cycle 1 is at 38.89101, and cycle 120, at 12 s, is at 38.8922, where the finding begins.
        sample.latitude = sample.reported_latitude = 38.8910 + 0.00001 * static_cast<double>(cycle);
        sample.longitude = sample.reported_longitude = -77.0345;
        output.on_cycle(sample);
        // Cycles 50 and 80 fall at 5.0 s and 8.0 s, the ends of the fault window named in both
        // texts.
        if (cycle == 50 || cycle == 80) {
            ride_event fault;
            fault.kind = event_kind::fault;
            fault.time_s = sample.time_s;
            fault.text = cycle == 50 ? "fault begins: throttle open circuit, from 5 s to 8 s"
                                     : "fault ends: throttle open circuit, from 5 s to 8 s";
            output.on_event(fault);
        }
    }
    ride_summary summary;
    summary.scenario_name = "into the no-drive zone";
    summary.speed_unit = "mph";
    summary.duration_s = 20.0;
    summary.cycles = 200;
    // One expectation passes, one fails with a message and one is undecided, marked by the last
    // field. The undecided one also has false as its verdict, so an output must look at that last
    // field to tell it from a failure.
    summary.expectations = {{"the speed stays at most 4.0", true, "", false},
                            {"at 3 s the vehicle is locked", false, "at 3 s the vehicle was unlocked", false},
                            {"the alert goes out once", false, "the ride was stopped at 20 s", true}};
    summary.findings = {intrusion()};
    output.on_finish(summary);
    return summary;
}

class RideFindingsOutputs : public vqsim_test::output_test {};

TEST_F(RideFindingsOutputs, JunitHasATestCasePerExpectation) {
    // The output is a temporary that lives until the end of this statement, so it has had
    // on_finish and is gone before the file is opened.
    ride_into(*make_junit_report(file("ride.xml")));
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(file("ride.xml").c_str()));
    const pugi::xml_node suite = document.child("testsuites").child("testsuite");
    EXPECT_STREQ(suite.attribute("name").value(), "into the no-drive zone");
    EXPECT_EQ(suite.attribute("tests").as_int(), 3);
    EXPECT_EQ(suite.attribute("failures").as_int(), 1);
    EXPECT_EQ(suite.attribute("skipped").as_int(), 1);
    std::vector<std::string> verdicts;
    for (const pugi::xml_node& test : suite.children("testcase")) {
        // A missing child converts to false here, so a test case with neither element counts as
        // passed.
        verdicts.push_back(test.child("failure")   ? std::string("failure: ") + test.child("failure").attribute("message").value()
                           : test.child("skipped") ? "skipped"
                                                   : "passed");
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{"passed", "failure: at 3 s the vehicle was unlocked", "skipped"}));
}

TEST_F(RideFindingsOutputs, GeojsonHoldsZonesRouteFixesAndFindings) {
    ride_into(*make_geojson_export(file("ride.geojson")));
    const nlohmann::json collection = nlohmann::json::parse(vqsim_test::read_file(file("ride.geojson")));
    EXPECT_EQ(collection["type"], "FeatureCollection");
    std::vector<std::string> kinds;
    for (const nlohmann::json& feature : collection["features"]) {
        kinds.push_back(feature["properties"]["kind"]);
    }
    // The order matters below, where the route is taken as feature 3 and the finding as feature 5.
    EXPECT_EQ(kinds, (std::vector<std::string>{"zone", "zone", "zone", "route", "fixes", "finding"}));
    const nlohmann::json& route = collection["features"][3]["geometry"];
    EXPECT_EQ(route["type"], "MultiLineString");
    EXPECT_EQ(route["coordinates"][0][0], (nlohmann::json{-77.0345, 38.89101})) << "longitude first";
    const nlohmann::json& finding = collection["features"][5];
    EXPECT_EQ(finding["properties"]["rule"], "no-drive-intrusion");
    // The point is where the finding began, not its end at 38.8925.
    EXPECT_EQ(finding["geometry"]["coordinates"], (nlohmann::json{-77.0345, 38.8922}));
}

TEST_F(RideFindingsOutputs, ReportMarksFindingsAndShadesFaultWindows) {
    ride_into(*make_html_report(file("ride.html")));
    const std::string page = vqsim_test::read_file(file("ride.html"));
    // The two fault events become one window: their shared text without the "fault begins" or
    // "fault ends" prefix, followed by the times of the two events.
    EXPECT_NE(page.find("<title>throttle open circuit, from 5 s to 8 s (5.0 s to 8.0 s)</title>"), std::string::npos);
    const std::string mark = "<title>no-drive-intrusion: 32.3 m covered inside";
    const size_t first = page.find(mark);
    ASSERT_NE(first, std::string::npos);
    // Searching from first + 1 finds a second mark, since the finding is drawn in two places.
    EXPECT_NE(page.find(mark, first + 1), std::string::npos) << "on the timeline and on the map";
    EXPECT_NE(page.find("Safety monitors · 1 finding"), std::string::npos);
    EXPECT_NE(page.find("1 passed, 1 failed, 1 undecided"), std::string::npos);
    EXPECT_NE(page.find("<td>start-up</td>"), std::string::npos);
}

}  // namespace
