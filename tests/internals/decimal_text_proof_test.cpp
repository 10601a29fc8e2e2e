// The dashboard's own number formatting against the C library's: the same
// bytes as snprintf("%3.1f") in the C locale for every kind of value the
// controller shows. A host can only feed the library counts, not doubles, so
// this calls the formatter directly; the bytes the display receives are
// checked through the library in display_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "control/control_cycle.h"
#include "support/printf_comparison.h"

namespace {

using vq_test::charge_of;
using vq_test::mismatch_among;

constexpr uint64_t COUNTS = uint64_t{1} << 32;
constexpr double LARGEST_CHARGE = 4294967295.0 / 4095.0 * 100.0;

// A well-mixed 64-bit number for case i (splitmix64), cheaper than seeding an engine per case.
uint64_t random_bits(uint64_t i) {
    uint64_t z = (i + 1) * 0x9E3779B97F4A7C15U;
    z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9U;
    z = (z ^ (z >> 27U)) * 0x94D049BB133111EBU;
    return z ^ (z >> 31U);
}

TEST(DecimalText, EveryChargeOfACountBelow2To20) {
    EXPECT_EQ(mismatch_among(uint64_t{1} << 20U, charge_of), "");
}

// A charge never lands on a rounding tie: 2000 * count - 4095 * (2k + 1) is an
// odd multiple of 5, never 0. It comes closest (5/81900 of a percent) for the
// counts where that difference is +5 or -5, two progressions of step 819.
TEST(DecimalText, EveryCountWhoseChargeComesClosestToATie) {
    std::vector<uint64_t> starts;
    for (uint64_t c = 0; c < 819; ++c) {
        if ((400 * c) % 819 == 1 || (400 * c) % 819 == 818) {
            starts.push_back(c);
        }
    }
    ASSERT_EQ(starts.size(), 2U);
    const uint64_t per_start = (COUNTS - starts[1] + 818) / 819;
    EXPECT_EQ(mismatch_among(2 * per_start,
                             [&](uint64_t i) {
                                 const uint64_t count = std::min(starts[i % 2] + 819 * (i / 2), COUNTS - 1);
                                 return charge_of(count);
                             }),
              "");
}

// The double nearest each tenth's midpoint (k + 0.5) / 10, and the exact
// binary ties j + 0.25 and j + 0.75 (printf rounds them to even), each with
// four neighbours on either side: case i is neighbour i % 9 - 4 of tie i / 9.
double near_tie(double tie, uint64_t i) {
    double value = tie;
    const int offset = static_cast<int>(i % 9) - 4;
    for (int step = 0; step < std::abs(offset); ++step) {
        value = std::nextafter(value, offset < 0 ? 0.0 : std::numeric_limits<double>::infinity());
    }
    return value;
}
double decimal_tie(uint64_t k) { return (2.0 * static_cast<double>(k) + 1.0) / 20.0; }
double binary_tie(uint64_t k) { return static_cast<double>(k / 2) + (k % 2 == 0 ? 0.25 : 0.75); }

TEST(DecimalText, WithinFourStepsOfEveryTieBelowAThousandAndOfRandomTiesAbove) {
    EXPECT_EQ(mismatch_among(10000 * 9, [](uint64_t i) { return near_tie(decimal_tie(i / 9), i); }), "");
    EXPECT_EQ(mismatch_among(4000 * 9, [](uint64_t i) { return near_tie(binary_tie(i / 9), i); }), "");
    const auto tenths = static_cast<uint64_t>(LARGEST_CHARGE * 10);
    EXPECT_EQ(mismatch_among(200000 * 9,
                             [=](uint64_t i) {
                                 const uint64_t k = random_bits(i / 9) % tenths;
                                 return near_tie(k % 2 == 0 ? decimal_tie(k / 2) : binary_tie(k / 5), i);
                             }),
              "");
}

TEST(DecimalText, RandomBitPatternsUpToTheLargestCharge) {
    uint64_t top = 0;
    memcpy(&top, &LARGEST_CHARGE, sizeof top);
    EXPECT_EQ(mismatch_among(1000000,
                             [=](uint64_t i) {
                                 const uint64_t bits = random_bits(i) % (top + 1);
                                 double value = 0.0;
                                 memcpy(&value, &bits, sizeof value);
                                 return value;
                             }),
              "");
}

// The speeds the governor goes through: from rest up to every target a
// throttle count sets in each zone limit, and from there down to rest and up
// to the limit, step by step as the cycle ramps.
TEST(DecimalText, EverySpeedOnTheRampsToAndFromEachTarget) {
    std::vector<double> speeds;
    for (const double limit : {4.0, 10.0}) {
        for (uint32_t count = 0; count <= 4095; ++count) {
            const double target = static_cast<double>(count) / 4095.0 * 1.0 * limit;
            for (double speed = 0.0; speed != target; speed = ramp_towards(speed, target)) {
                speeds.push_back(speed);
            }
            for (const double end : {0.0, limit}) {
                for (double speed = target; speed != end; speed = ramp_towards(speed, end)) {
                    speeds.push_back(speed);
                }
            }
        }
        speeds.push_back(limit);
    }
    EXPECT_EQ(mismatch_among(speeds.size(), [&](uint64_t i) { return speeds[i]; }), "");
}

}  // namespace
