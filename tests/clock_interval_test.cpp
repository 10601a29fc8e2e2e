// The interval test behind the button's 200 ms and the message's 2000 ms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/clock_interval.h"
#include "ride.h"

namespace {

struct interval_case {
    const char* name;
    uint32_t now, since, interval;
    bool elapsed;
    friend void PrintTo(const interval_case& c, std::ostream* out) { *out << c.name; }
};

class ElapsedMoreThan : public testing::TestWithParam<interval_case> {};

TEST_P(ElapsedMoreThan, DecidesAsTheRiderWouldExpect) {
    const interval_case& c = GetParam();
    EXPECT_EQ(elapsed_more_than(c.now, c.since, c.interval), c.elapsed);
}

constexpr uint32_t TOP = 0xFFFFFFFFU;

INSTANTIATE_TEST_SUITE_P(
    Times, ElapsedMoreThan,
    testing::Values(
        interval_case{"exactly_the_interval", 1200, 1000, 200, false},
        interval_case{"one_past", 1201, 1000, 200, true},
        interval_case{"from_zero_at_200", 200, 0, 200, false},
        interval_case{"from_zero_at_201", 201, 0, 200, true},
        interval_case{"clock_starting_high", 3000000000U, 0, 200, true},
        interval_case{"stored_just_after_now", 5000, 5003, 2000, false},
        interval_case{"stored_long_after_now", 5000, 2000000000U, 2000, false},
        interval_case{"across_the_wrap_within", 100, TOP - 99, 200, false},
        interval_case{"across_the_wrap_past", 150, TOP - 99, 200, true},
        interval_case{"message_across_the_wrap_held", 1400, TOP - 599, 2000, false},
        interval_case{"message_across_the_wrap_expired", 1401, TOP - 599, 2000, true},
        interval_case{"same_instant", 7, 7, 0, false}),
    vq_test::case_name<interval_case>);

}  // namespace
