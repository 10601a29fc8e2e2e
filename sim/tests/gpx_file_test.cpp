// The times of GPX fixes: the forms map tools and receivers write are read to
// the right second, and text that only looks like a time is refused with the
// place it stands.
#include <gtest/gtest.h>
#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "sim/scenario/gpx_file.h"

namespace {

using namespace vqsim;

// Each row pairs one text for a point's time with what reading it must give. The fixture writes
// that text into a small two-point track in a scratch directory, and the test reads the file back
// with read_gpx_fixes. An accepted row is judged by the second fix's seconds after the first, a
// refused one by the whole message of the gpx_error. The first point stays fixed at 10:00:00 UTC,
// so expected seconds are plain differences from it.
struct time_case {
    const char* name;
    const char* text;      // the second point's <time>; the first is at 2024-05-01T10:00:00Z
    bool accepted;
    double after_first_s;  // when accepted
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of time_case.
// Failures then show the row's name instead of the struct's raw bytes.
void PrintTo(const time_case& c, std::ostream* out) { *out << c.name; }

class GpxFixTimes : public testing::TestWithParam<time_case> {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so the path must be a writable string that ends
        // in them.
        std::string path = (std::filesystem::temp_directory_path() / "vqsim_gpx_times_XXXXXX").string();
        ASSERT_NE(mkdtemp(path.data()), nullptr) << "cannot make a scratch directory " << path;
        // Set only once the directory exists. gtest still calls TearDown after a failed assertion
        // in SetUp, and the empty path then tells it that there is nothing to remove.
        directory_ = path;
    }
    void TearDown() override {
        if (!directory_.empty()) {
            std::filesystem::remove_all(directory_);
        }
    }
    // A track of two points, the second at `time`.
    [[nodiscard]] std::filesystem::path track_to(const std::string& time) const {
        const std::filesystem::path file = directory_ / "fixes.gpx";
        std::ofstream(file) << "<?xml version=\"1.0\"?>\n"
                               "<gpx version=\"1.1\" creator=\"test\"><trk><trkseg>\n"
                               "<trkpt lat=\"38.88\" lon=\"-77.02\"><time>2024-05-01T10:00:00Z</time></trkpt>\n"
                               "<trkpt lat=\"38.89\" lon=\"-77.02\"><time>"
                            << time << "</time></trkpt>\n</trkseg></trk></gpx>\n";
        return file;
    }

private:
    std::filesystem::path directory_;
};

TEST_P(GpxFixTimes, ReadOrRefused) {
    const time_case& c = GetParam();
    const std::filesystem::path file = track_to(c.text);
    if (c.accepted) {
        const std::vector<timed_fix> fixes = read_gpx_fixes(file);
        ASSERT_EQ(fixes.size(), 2U);
        // Offsets are taken off to reach UTC: 12:01:00+02:00 is 10:01:00, and 09:31:00-00:30 is
        // also 10:01:00, both 60 s after the first point. The second of these holds only if the
        // minus sign survives an hour field of zero.
        EXPECT_DOUBLE_EQ(fixes[1].time_s, c.after_first_s);
        return;
    }
    try {
        read_gpx_fixes(file);
        // Reached only when nothing was thrown. An exception of another type is not caught below
        // and fails the test through gtest.
        ADD_FAILURE() << "'" << c.text << "' was read as a time";
    } catch (const gpx_error& error) {
        // The whole message is compared, so a change to its wording, to the quoting of the text or
        // to the track's layout has to be made here as well.
        EXPECT_EQ(std::string(error.what()),
                  file.string() + ":4:34: '" + c.text + "' is not a time such as 2024-05-01T10:00:00Z");
    }
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores. The wrapping rows are chosen by remainder: 257 - 256 = 1 would pass for
// January or the first day in an eight-bit field, and 70000 - 65536 = 4464 would pass for a year
// in a sixteen-bit one.
INSTANTIATE_TEST_SUITE_P(
    Cases, GpxFixTimes,
    testing::Values(
        time_case{"utc", "2024-05-01T10:00:30Z", true, 30.0},
        time_case{"fraction", "2024-05-01T10:00:40.5Z", true, 40.5},
        time_case{"fraction_without_digits", "2024-05-01T10:00:40.Z", true, 40.0},
        time_case{"offset_ahead", "2024-05-01T12:01:00+02:00", true, 60.0},
        time_case{"offset_behind_with_minutes", "2024-05-01T04:31:00-05:30", true, 60.0},
        time_case{"offset_of_minutes_behind", "2024-05-01T09:31:00-00:30", true, 60.0},
        time_case{"offset_single_digits", "2024-05-01T15:31:00+5:30", true, 60.0},
        time_case{"no_zone_is_utc", "2024-05-01T10:01:00", true, 60.0},
        time_case{"single_digit_fields", "2024-5-1T10:1:0Z", true, 60.0},
        time_case{"leap_second", "2024-05-01T10:00:60.5Z", true, 60.5},
        time_case{"next_day", "2024-05-02T10:00:00Z", true, 86400.0},
        time_case{"space_before", "\n  2024-05-01T10:00:30Z", true, 30.0},
        time_case{"signed_year", "+2024-05-01T10:00:30Z", true, 30.0},
        // Out of the calendar or the clock.
        time_case{"month_13", "2024-13-01T10:00:00Z", false, 0.0},
        time_case{"february_30", "2024-02-30T10:00:00Z", false, 0.0},
        time_case{"hour_24", "2024-05-01T24:00:00Z", false, 0.0},
        time_case{"minute_60", "2024-05-01T10:60:00Z", false, 0.0},
        time_case{"second_61", "2024-05-01T10:00:61Z", false, 0.0},
        // Numbers that wrap into the calendar's small fields, or overflow.
        time_case{"month_257_is_not_january", "2024-257-01T10:00:00Z", false, 0.0},
        time_case{"day_257_is_not_the_first", "2024-05-257T10:00:00Z", false, 0.0},
        time_case{"year_past_the_calendar", "70000-05-01T10:00:00Z", false, 0.0},
        time_case{"year_overflows", "99999999999999999999-05-01T10:00:00Z", false, 0.0},
        // Signs, spaces and number forms no time is written in.
        time_case{"negative_hour", "2024-05-01T-1:00:00Z", false, 0.0},
        time_case{"negative_minute", "2024-05-01T10:-5:00Z", false, 0.0},
        time_case{"signed_month", "2024-+5-01T10:00:00Z", false, 0.0},
        time_case{"negative_zero_seconds", "2024-05-01T10:01:-0Z", false, 0.0},
        time_case{"space_inside", "2024- 05-01T10:00:00Z", false, 0.0},
        time_case{"nan_seconds", "2024-05-01T10:00:nanZ", false, 0.0},
        time_case{"exponent_seconds", "2024-05-01T10:00:1e1Z", false, 0.0},
        time_case{"hex_seconds", "2024-05-01T10:00:0x1AZ", false, 0.0},
        time_case{"seconds_without_digits", "2024-05-01T10:00:.5Z", false, 0.0},
        // Offsets.
        time_case{"offset_minutes_99", "2024-05-01T10:00:00+05:99", false, 0.0},
        time_case{"offset_hours_24", "2024-05-01T10:00:00+24:00", false, 0.0},
        time_case{"offset_negative_minutes", "2024-05-01T10:00:00+05:-3", false, 0.0},
        time_case{"offset_three_digit_hours", "2024-05-01T10:00:00+005:30", false, 0.0},
        time_case{"offset_without_colon", "2024-05-01T10:00:00+0530", false, 0.0},
        time_case{"offset_without_sign", "2024-05-01T10:00:00 05:30", false, 0.0},
        // Shapes that are not this form at all.
        time_case{"lower_case_zone", "2024-05-01T10:00:00z", false, 0.0},
        time_case{"space_for_t", "2024-05-01 10:00:00Z", false, 0.0},
        time_case{"space_after", "2024-05-01T10:00:00Z ", false, 0.0},
        time_case{"text_after_zone", "2024-05-01T10:00:00Zulu", false, 0.0},
        time_case{"time_alone", "10:00:00Z", false, 0.0},
        time_case{"empty", "", false, 0.0}),
    [](const testing::TestParamInfo<time_case>& param) { return std::string(param.param.name); });

}  // namespace
