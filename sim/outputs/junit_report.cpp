// The expectations as a JUnit XML report, one test case each, so that a CI
// system lists them beside its other tests. A failure carries its detail; an
// expectation the ride was stopped before deciding is skipped, not passed.
#include <fmt/core.h>
#include <pugixml.hpp>

#include <sstream>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

class junit_report final : public ride_observer {
public:
    explicit junit_report(const std::filesystem::path& path) : file_(path, "JUnit report") {}

    void on_start(const ride_setup& setup) override { suite_ = setup.scenario_name; }

    void on_finish(const ride_summary& summary) override {
        pugi::xml_document document;
        pugi::xml_node declaration = document.append_child(pugi::node_declaration);
        declaration.append_attribute("version") = "1.0";
        declaration.append_attribute("encoding") = "UTF-8";
        pugi::xml_node suites = document.append_child("testsuites");
        pugi::xml_node suite = suites.append_child("testsuite");
        suite.append_attribute("name") = suite_.c_str();
        suite.append_attribute("tests") = static_cast<unsigned>(summary.expectations.size());
        suite.append_attribute("failures") = summary.failed();
        suite.append_attribute("skipped") = summary.undecided();
        suite.append_attribute("errors") = 0;
        // The ride's length is simulated time, not what the run took, so it is a property, not the suite's time.
        pugi::xml_node ride = suite.append_child("properties").append_child("property");
        ride.append_attribute("name") = "ride_s";
        ride.append_attribute("value") = fmt::format("{}", summary.duration_s).c_str();
        for (const expectation_result& result : summary.expectations) {
            pugi::xml_node test = suite.append_child("testcase");
            test.append_attribute("classname") = suite_.c_str();
            test.append_attribute("name") = result.description.c_str();
            if (result.undecided) {
                test.append_child("skipped").append_attribute("message") = result.detail.c_str();
            } else if (!result.passed) {
                pugi::xml_node failure = test.append_child("failure");
                failure.append_attribute("message") = result.detail.c_str();
                failure.text() = result.detail.c_str();
            }
        }
        std::ostringstream text;
        document.save(text, "  ");
        file_.append(text.str());
        file_.close();
    }

private:
    output_file file_;
    std::string suite_;
};

}  // namespace

std::unique_ptr<ride_observer> make_junit_report(const std::filesystem::path& path) {
    return std::make_unique<junit_report>(path);
}

}  // namespace vqsim
