// The chart's time axis picks round steps and labels them as a reader expects.
#include <gtest/gtest.h>

#include "sim/outputs/report_text.h"

namespace {

// Runs make_time_axis on five ride lengths, from one second to ten hours, as one parameterized
// suite. Each row of the table gives an end time with the step, last label and title expected for
// it, and a single test body checks them all, so a new length needs only a new row.
struct axis_case {
    const char* name;
    double end_s;
    double step_s;
    const char* last_label;
    const char* title;
};

class TimeAxis : public testing::TestWithParam<axis_case> {};

TEST_P(TimeAxis, HasRoundStepsUpToTheEnd) {
    const axis_case& c = GetParam();
    const vqsim::report::time_axis axis = vqsim::report::make_time_axis(c.end_s, 12);
    ASSERT_GE(axis.ticks.size(), 2U);
    // Twelve steps make thirteen ticks, because the tick at 0 counts too.
    EXPECT_LE(axis.ticks.size(), 13U);
    EXPECT_EQ(axis.ticks.front(), 0.0);
    EXPECT_DOUBLE_EQ(axis.ticks[1], c.step_s);
    EXPECT_LE(axis.ticks.back(), c.end_s * (1 + 1e-9));
    EXPECT_EQ(axis.label(axis.ticks.back()), c.last_label);
    EXPECT_EQ(axis.title(), c.title);
}

INSTANTIATE_TEST_SUITE_P(
    Rides, TimeAxis,
    testing::Values(axis_case{"a_second", 1.0, 0.1, "1", "ride time (s)"},
                    axis_case{"half_a_minute", 30.0, 5.0, "30", "ride time (s)"},
                    axis_case{"two_minutes_ten", 130.0, 15.0, "2:00", "ride time (min:s)"},
                    axis_case{"ten_minutes", 600.0, 60.0, "10:00", "ride time (min:s)"},
                    axis_case{"ten_hours", 36000.0, 3600.0, "10:00:00", "ride time (h:mm:ss)"}),
    [](const testing::TestParamInfo<axis_case>& param) { return param.param.name; });

}  // namespace
