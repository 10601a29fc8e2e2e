// Every output names its file and the reason when the file cannot be written,
// as one line the simulator can print.
#include <gtest/gtest.h>

#include <stdexcept>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"
#include "sim/outputs/synthetic_ride.h"

namespace {

using factory = std::unique_ptr<vqsim::ride_observer> (*)(const std::filesystem::path&);

// Each output's factory is run through the same failures: a missing directory, a directory where
// the file should be, and a full disk. The first two must throw from the factory itself, before
// any ride starts, while the last may show only as a ride is played. error_of turns the exception
// into text, and the tests search that text for the path or the system's reason.
struct output_case {
    const char* name;
    factory make;
    friend void PrintTo(const output_case& c, std::ostream* out) { *out << c.name; }
};

// output_test already derives from testing::Test, so the parameter comes in through the interface
// class alone. TestWithParam would bring in a second Test base.
class OutputErrors : public vqsim_test::output_test, public testing::WithParamInterface<output_case> {};

std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        // Only runtime_error and types derived from it count as a report. Anything else passes
        // through and fails the test.
        return error.what();
    }
    // Returned as text so that the searches in the tests fail and print it.
    return "(no error)";
}

TEST_P(OutputErrors, AMissingDirectoryIsReportedAtOnceWithPathAndReason) {
    const std::filesystem::path path = file("no-such-directory") / "out";
    const std::string message = error_of([&] { GetParam().make(path); });
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

TEST_P(OutputErrors, ADirectoryInPlaceOfTheFileIsReported) {
    // Joining an empty name yields the scratch directory itself, which exists and cannot be opened
    // as a file to write.
    const std::string message = error_of([&] { GetParam().make(file("")); });
    EXPECT_NE(message.find("Is a directory"), std::string::npos) << message;
}

// A full disk shows only when the buffered text is written; the ride's end reports it.
TEST_P(OutputErrors, AFullDiskIsReportedWhenTheRideEnds) {
    // /dev/full is a Linux device that fails writes with "no space left", so systems without it
    // skip the test.
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no /dev/full here";
    }
    auto output = GetParam().make("/dev/full");
    vqsim::synthetic_ride ride;
    ride.duration_s = 30.0;
    const std::string message = error_of([&] { ride.play(*output); });
    EXPECT_NE(message.find("/dev/full"), std::string::npos) << message;
    EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputErrors,
                         testing::Values(output_case{"csv", vqsim::make_csv_trace},
                                         output_case{"jsonl", vqsim::make_jsonl_trace},
                                         output_case{"vcd", vqsim::make_vcd_trace},
                                         output_case{"html", vqsim::make_html_report}),
                         [](const testing::TestParamInfo<output_case>& param) { return param.param.name; });

}  // namespace
