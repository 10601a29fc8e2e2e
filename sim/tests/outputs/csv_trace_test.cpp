// The CSV trace reads back to exactly the samples that were written: every
// number to the same value, every display line to the same bytes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"

namespace {

using vqsim::cycle_sample;

// RFC 4180 records: quoted fields may hold commas, doubled quotes and line breaks.
std::vector<std::vector<std::string>> parse_csv(const std::string& text) {
    // Starting with one row of one empty field keeps rows.back().back() valid from the first
    // character on.
    std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one, so the second is skipped: "a""b" reads
            // as a"b. The length is checked first, so that a quote ending the text is taken as the
            // closing one.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                rows.back().back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                rows.back().back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().emplace_back();
        } else if (c == '\n') {
            // The new row begins with one empty field, as the first did. A carriage return outside
            // quotes is kept as field text, so rows ended by CR LF would fail the comparisons.
            rows.emplace_back(1);
        } else {
            rows.back().back() += c;
        }
    }
    // A line break opens a row at once, so "1,2\n" leaves a row with a single empty field behind
    // it. Empty text gives no rows for the same reason.
    if (rows.back().size() == 1 && rows.back()[0].empty()) {
        rows.pop_back();  // after the final line break
    }
    return rows;
}

void expect_same_double(const std::string& text, double expected, const char* field) {
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so the check on end catches anything left
    // over after the number.
    const double read = std::strtod(text.c_str(), &end);
    EXPECT_EQ(*end, '\0') << field << " = '" << text << "'";
    // NaN has many bit patterns and its text need not carry them, so only being NaN is compared.
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(read)) << field << " = '" << text << "'";
    } else {
        // Bits are compared rather than values because -0.0 == 0.0 holds, which would hide a lost
        // sign.
        EXPECT_EQ(std::bit_cast<uint64_t>(read), std::bit_cast<uint64_t>(expected)) << field << " = '" << text << "'";
    }
}

class CsvTrace : public vqsim_test::output_test {};

TEST_F(CsvTrace, HasAHeaderAndOneRowPerCycle) {
    auto trace = vqsim::make_csv_trace(file("t.csv"));
    trace->on_start({});
    for (uint64_t cycle = 1; cycle <= 5; ++cycle) {
        cycle_sample sample;
        sample.cycle = cycle;
        trace->on_cycle(sample);
    }
    trace->on_finish({});
    const auto rows = parse_csv(vqsim_test::read_file(file("t.csv")));
    // Five cycles and the header. Fatal on a mismatch, since rows[0] is read next.
    ASSERT_EQ(rows.size(), 6U);
    const std::vector<std::string> header = {
        "cycle", "time_s", "clock_ms", "throttle", "throttle_count", "battery_count", "battery_pct", "button",
        "motor", "commanded_speed", "vehicle_speed", "speed_limit", "zone", "latitude", "longitude",
        "reported_latitude", "reported_longitude", "unlocked_lamp", "locked_lamp", "refusal_shown", "distance_m",
        "display_line1", "display_line2"};
    EXPECT_EQ(rows[0], header);
    for (size_t row = 1; row < rows.size(); ++row) {
        EXPECT_EQ(rows[row].size(), header.size());
        // The header takes index 0 and cycles count from 1, so a row's index equals its cycle.
        EXPECT_EQ(rows[row][0], std::to_string(row));
    }
}

TEST_F(CsvTrace, ReadsBackToTheSameSamples) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<cycle_sample> samples(6);
    // Filled by position, so the order of these values must follow the members of cycle_sample.
    // The numbers need all their digits to read back exactly, and the display lines hold what
    // forces quoting: a comma, quotes and both kinds of line break.
    samples[0] = {1, 0.1, 4294967295U, 1.0 / 3.0, 4095, 0, 89.99999999999999, 1, 4095, 10.0, 9.999999999999998,
                  10.0, hostkit::zone::reduced_speed, 38.892161, -77.039366, nan, inf, true, false, true, 1e-300,
                  "Speed: 5.0, \"fast\"", "line\nbreak\r\nand, comma", 0.03, false, false, false, ""};
    // The extremes: the largest 64-bit cycle, the smallest positive double 5e-324, a negative
    // zero, and bytes that are control characters or not ASCII.
    samples[1] = {18446744073709551615ULL, 36000.03, 0, 1.5, 0, 4095, 0.0, 0, 0, -0.0, 5e-324, 0.0, hostkit::zone::no_drive, -1e300,
                  1e-7, 0.0, -inf, false, true, false, 123456.789, "", "\x01\x7f\xc3\xa9\"\"", 0.03, false, false, false, ""};
    samples[2].display_line1 = "\"";
    samples[2].display_line2 = ",";
    // Values held from one row to the next, or changed only in sign, must not show the row before.
    samples[3] = samples[2];
    // -0.0 compares equal to 0.0, so a writer that reused a field's text while the value compared
    // equal would drop this sign.
    samples[3].speed_limit = -0.0;
    // 24 characters with its sign and exponent, which tests the room kept for one number.
    samples[3].distance_m = -2.2250738585072014e-308;  // the longest shortest form
    // Two equal samples in a row: the first changes many fields back at once, the second repeats
    // them all.
    samples[4] = samples[0];
    samples[5] = samples[0];
    auto trace = vqsim::make_csv_trace(file("t.csv"));
    trace->on_start({});
    for (const cycle_sample& sample : samples) {
        trace->on_cycle(sample);
    }
    trace->on_finish({});

    const auto rows = parse_csv(vqsim_test::read_file(file("t.csv")));
    ASSERT_EQ(rows.size(), samples.size() + 1);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE("sample " + std::to_string(i));
        const cycle_sample& s = samples[i];
        const std::vector<std::string>& row = rows[i + 1];
        // Fatal, because the checks below index up to column 22.
        ASSERT_EQ(row.size(), 23U);
        EXPECT_EQ(row[0], std::to_string(s.cycle));
        EXPECT_EQ(row[2], std::to_string(s.clock_ms));
        EXPECT_EQ(row[4], std::to_string(s.throttle_count));
        EXPECT_EQ(row[5], std::to_string(s.battery_count));
        EXPECT_EQ(row[7], std::to_string(s.button));
        EXPECT_EQ(row[8], std::to_string(s.motor));
        EXPECT_EQ(row[12], std::to_string(hostkit::zone_index(s.zone)));
        EXPECT_EQ(row[17], s.unlocked_lamp ? "1" : "0");
        EXPECT_EQ(row[18], s.locked_lamp ? "1" : "0");
        EXPECT_EQ(row[19], s.refusal_shown ? "1" : "0");
        // Doubles are compared by the value they read back to, which leaves the writer free in how
        // it spells them, while the integers above must match as text.
        expect_same_double(row[1], s.time_s, "time_s");
        expect_same_double(row[3], s.throttle, "throttle");
        expect_same_double(row[6], s.battery_pct, "battery_pct");
        expect_same_double(row[9], s.commanded_speed, "commanded_speed");
        expect_same_double(row[10], s.vehicle_speed, "vehicle_speed");
        expect_same_double(row[11], s.speed_limit, "speed_limit");
        expect_same_double(row[13], s.latitude, "latitude");
        expect_same_double(row[14], s.longitude, "longitude");
        expect_same_double(row[15], s.reported_latitude, "reported_latitude");
        expect_same_double(row[16], s.reported_longitude, "reported_longitude");
        expect_same_double(row[20], s.distance_m, "distance_m");
        EXPECT_EQ(row[21], s.display_line1);
        EXPECT_EQ(row[22], s.display_line2);
    }
}

}  // namespace
