// The interval tests behind the button's 200 ms and the message's 2000 ms:
// a stored time that may be the start value 0 (the last press), and a clock
// reading taken while cycling (the refusal's stamp).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "control/clock_interval.h"
#include "ride.h"

namespace {

struct interval_case {
    const char* name;
    uint32_t now, since, interval;
    bool elapsed_since;          // as the last press is judged
    bool elapsed_since_reading;  // as the refusal's stamp is judged
    friend void PrintTo(const interval_case& c, std::ostream* out) { *out << c.name; }
};

class IntervalTest : public testing::TestWithParam<interval_case> {};

TEST_P(IntervalTest, DecidesAsTheRiderWouldExpect) {
    const interval_case& c = GetParam();
    EXPECT_EQ(elapsed_since(c.now, c.since, c.interval), c.elapsed_since);
    EXPECT_EQ(elapsed_since_reading(c.now, c.since, c.interval), c.elapsed_since_reading);
}

constexpr uint32_t TOP = 0xFFFFFFFFU;

INSTANTIATE_TEST_SUITE_P(
    Times, IntervalTest,
    testing::Values(
        interval_case{"exactly_the_interval", 1200, 1000, 200, false, false},
        interval_case{"one_past", 1201, 1000, 200, true, true},
        interval_case{"from_zero_at_200", 200, 0, 200, false, false},
        interval_case{"from_zero_at_201", 201, 0, 200, true, true},
        // No press yet and a clock that starts high: the press is accepted.
        interval_case{"clock_starting_high", 3000000000U, 0, 200, true, false},
        interval_case{"stored_just_after_now", 5000, 5003, 2000, false, false},
        interval_case{"stored_long_after_now", 5000, 2000000000U, 2000, false, false},
        interval_case{"across_the_wrap_within", 100, TOP - 99, 200, false, false},
        interval_case{"across_the_wrap_past", 150, TOP - 99, 200, true, true},
        interval_case{"message_across_the_wrap_held", 1400, TOP - 599, 2000, false, false},
        interval_case{"message_across_the_wrap_expired", 1401, TOP - 599, 2000, true, true},
        // The stamp read after a cycle opened just before the wrap lies after
        // that cycle's clock, though it is numerically smaller.
        interval_case{"stamp_after_the_wrap_in_its_own_cycle", TOP - 15, 16, 2000, true, false},
        interval_case{"same_instant", 7, 7, 0, false, false}),
    vq_test::case_name<interval_case>);

}  // namespace
