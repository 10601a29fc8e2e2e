// The trip readers: what a good file gives, and for each kind of bad row or
// track, that exactly that trip is skipped with the right line and reason
// while the trips around it still come through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "fleet/trips/csv_trip_reader.h"
#include "fleet/trips/iso_time.h"
#include "fleet/trips/trip_reader.h"

namespace {

using namespace fleet;

// Writes small trip files to the test temp directory, reads them through open_trip_file and
// compares the outcome as lines of text. A scratch_file owns its file for the length of a test,
// and read_all drains the reader, so one vector comparison covers order, point counts and errors
// together. Malformed trips sit in a table that runs as one parameterized test per row, each file
// built from shared head and tail pieces. Line splitting and time parsing are also called
// directly, without a file.
class scratch_file {
public:
    scratch_file(const std::string& name, const std::string& text)
        : path_(std::filesystem::path(testing::TempDir()) / name) {
        // Binary mode keeps the line ends exactly as the test gives them. The temporary stream
        // closes at the end of this statement, so the file is complete before a reader opens it.
        std::ofstream(path_, std::ios::binary) << text;
    }
    // The reader inside read_all is already destroyed by now, which matters on systems that refuse
    // to delete an open file.
    ~scratch_file() { std::filesystem::remove(path_); }
    // A copy's destructor would delete the file while the other object still names it.
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Every item of a file as one line of text: "trip ID N points" or "bad LINE: REASON".
std::vector<std::string> read_all(const std::filesystem::path& file) {
    std::vector<std::string> items;
    const auto reader = open_trip_file(file);
    // An empty optional ends the file. A bad trip is an item like a good one, so the loop goes on
    // past it.
    while (auto item = reader->next()) {
        if (const auto* good = std::get_if<trip>(&*item)) {
            items.push_back("trip " + good->id + " " + std::to_string(good->points.size()) + " points");
        } else {
            const auto& bad = std::get<bad_trip>(*item);
            items.push_back("bad " + std::to_string(bad.where.line) + ": " + bad.reason);
        }
    }
    return items;
}

TEST(CsvTrips, GroupsConsecutiveRowsByTripWithColumnsInAnyOrder) {
    // Only the header tells which column is which; speed is an extra one, left empty in the second
    // trip. 1780297200 is 2026-06-01T07:00:00Z and 09:01:30+02:00 is 07:01:30Z, so the second
    // trip's points lie at 0, 60.25 and 90 seconds and run forward although their notations
    // differ.
    const scratch_file file("good.csv",
                            "latitude,trip_id,time,longitude,speed\r\n"
                            "38.88,a,2026-06-01T07:00:00Z,-77.02,1\r\n"
                            "38.881,a,2026-06-01T07:00:10.5Z,-77.02,1\r\n"
                            "\r\n"
                            "38.881,\"b, the second\",1780297200,-77.02,\r\n"
                            "38.882,\"b, the second\",1780297260.25,-77.021,\r\n"
                            "38.883,\"b, the second\",2026-06-01T09:01:30+02:00,-77.022,\r\n");
    EXPECT_EQ(read_all(file.path()), (std::vector<std::string>{"trip a 2 points", "trip b, the second 3 points"}));
}

// A line's fields, or its problem: quotes count only at a field's start, and
// a doubled quote inside quotes is one quote, also right before the close.
TEST(CsvLines, SplitIntoFieldsOrTellWhatIsWrong) {
    // An empty line is one empty field, not none, and a trailing comma adds an empty last field.
    // In the line "b"" the last two quotes are read as one doubled quote, which leaves the field
    // open.
    const struct {
        const char* line;
        std::vector<std::string> fields;
        const char* problem;
    } cases[] = {
        {"a,b,c", {"a", "b", "c"}, ""},
        {"", {""}, ""},
        {"a,,b,", {"a", "", "b", ""}, ""},
        {"\"x, y\",\"say \"\"hi\"\"\"", {"x, y", "say \"hi\""}, ""},
        {"\"\",z,\"\"", {"", "z", ""}, ""},
        {"a\"b,c\"", {"a\"b", "c\""}, ""},
        {" \"a\",b", {" \"a\"", "b"}, ""},
        {"a,\"b", {}, "a quoted field is not closed on its line"},
        {"\"b\"\"", {}, "a quoted field is not closed on its line"},
        {"\"a\"b,c", {}, "text after a quoted field"},
        {"\"a\" ,c", {}, "text after a quoted field"},
    };
    // Shared by the cases, so fields left over from the line before would show up in the
    // comparison.
    std::vector<std::string> fields;
    for (const auto& c : cases) {
        const std::string problem = split_csv_line(c.line, fields);
        EXPECT_EQ(problem, c.problem) << c.line;
        if (problem.empty()) {
            EXPECT_EQ(fields, c.fields) << c.line;
        }
    }
}

// One row of the bad-trip table. The name becomes both the test's name and the start of its file's
// name, while file_name holds only the extension. The text is the whole file, and expected is the
// full output of read_all for it.
struct bad_case {
    const char* name;
    const char* file_name;
    std::string text;
    std::vector<std::string> expected;
};

// Without it GoogleTest prints a case as its bytes, the strings' unused room among them.
void PrintTo(const bad_case& c, std::ostream* out) { *out << c.name; }

// Each file has a good trip before and after the bad one, so a bad trip is
// shown to cost that trip alone.
const std::string CSV_HEAD = "trip_id,time,latitude,longitude\n"
                             "ok1,2026-06-01T07:00:00Z,38.88,-77.02\n"
                             "ok1,2026-06-01T07:01:00Z,38.881,-77.02\n";
const std::string CSV_TAIL = "ok2,2026-06-01T08:00:00Z,38.88,-77.02\n"
                             "ok2,2026-06-01T08:01:00Z,38.881,-77.02\n";
const std::string GPX_HEAD = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n"
                             "<trk><name>ok1</name><trkseg>\n"
                             "<trkpt lat=\"38.88\" lon=\"-77.02\"><time>2026-06-01T07:00:00Z</time></trkpt>\n"
                             "<trkpt lat=\"38.881\" lon=\"-77.02\"><time>2026-06-01T07:01:00Z</time></trkpt>\n"
                             "</trkseg></trk>\n";
// Also closes the gpx element that GPX_HEAD opens, so the two are used together.
const std::string GPX_TAIL = "<trk><name>ok2</name><trkseg>\n"
                             "<trkpt lat=\"38.88\" lon=\"-77.02\"><time>2026-06-01T08:00:00Z</time></trkpt>\n"
                             "<trkpt lat=\"38.881\" lon=\"-77.02\"><time>2026-06-01T08:01:00Z</time></trkpt>\n"
                             "</trkseg></trk>\n</gpx>\n";
// An empty time leaves the time element out altogether, which is a different error from an element
// whose text cannot be read.
std::string gpx_point(const char* attributes, const char* time) {
    return std::string("<trkpt ") + attributes + ">" + (time[0] != 0 ? std::string("<time>") + time + "</time>" : "") +
           "</trkpt>\n";
}
std::string gpx_track(const std::string& points) { return "<trk><name>bad</name><trkseg>\n" + points + "</trkseg></trk>\n"; }
// Its time is not later than the readable times placed beside it, so no case fails for time going
// back instead of for its own error.
const std::string GOOD_POINT = "<trkpt lat=\"38.88\" lon=\"-77.02\"><time>2026-06-01T07:30:00Z</time></trkpt>\n";

// This is the complete output: the bad trip must give exactly one item, and both neighbours keep
// their two points.
std::vector<std::string> around(const std::string& bad) { return {"trip ok1 2 points", bad, "trip ok2 2 points"}; }

const bad_case BAD_CASES[] = {
    {"CsvBadTime", ".csv", CSV_HEAD + "bad,yesterday,38.88,-77.02\nbad,2026-06-01T07:31:00Z,38.881,-77.02\n" + CSV_TAIL,
     around("bad 4: time \"yesterday\" is neither an ISO 8601 time nor seconds since 1970")},
    {"CsvBadLatitude", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-77.02\nbad,2026-06-01T07:31:00Z,north,-77.02\n" + CSV_TAIL,
     around("bad 5: latitude \"north\" is not a number")},
    {"CsvLatitudeOffTheGlobe", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,98.88,-77.02\nbad,2026-06-01T07:31:00Z,38.88,-77.02\n" + CSV_TAIL,
     around("bad 4: latitude 98.88 is not between -90 and 90")},
    {"CsvBadLongitude", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-277.02\nbad,2026-06-01T07:31:00Z,38.88,-77.02\n" + CSV_TAIL,
     around("bad 4: longitude -277.02 is not between -180 and 180")},
    {"CsvTooFewFields", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-77.02\nbad,2026-06-01T07:31:00Z,38.88\n" + CSV_TAIL,
     around("bad 5: 3 fields, expected at least 4")},
    {"CsvUnclosedQuote", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-77.02\nbad,2026-06-01T07:31:00Z,\"38.88,-77.02\n" + CSV_TAIL,
     around("bad 5: a quoted field is not closed on its line")},
    {"CsvTimeGoingBack", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-77.02\nbad,2026-06-01T07:29:59Z,38.881,-77.02\n" + CSV_TAIL,
     around("bad 5: time 2026-06-01T07:29:59Z is before the point before it (2026-06-01T07:30:00Z)")},
    {"CsvOnePoint", ".csv", CSV_HEAD + "bad,2026-06-01T07:30:00Z,38.88,-77.02\n" + CSV_TAIL,
     around("bad 4: a trip needs at least 2 points, this one has 1")},
    {"CsvNoTripId", ".csv", CSV_HEAD + ",2026-06-01T07:30:00Z,38.88,-77.02\n" + CSV_TAIL, around("bad 4: no trip_id")},
    {"GpxPointWithoutTime", ".gpx", GPX_HEAD + gpx_track(GOOD_POINT + gpx_point("lat=\"38.881\" lon=\"-77.02\"", "")) + GPX_TAIL,
     around("bad 9: a <trkpt> without <time>")},
    {"GpxPointWithoutLat", ".gpx", GPX_HEAD + gpx_track(gpx_point("lon=\"-77.02\"", "2026-06-01T07:30:00Z") + GOOD_POINT) + GPX_TAIL,
     around("bad 8: a <trkpt> without lat")},
    {"GpxBadLon", ".gpx", GPX_HEAD + gpx_track(GOOD_POINT + gpx_point("lat=\"38.881\" lon=\"west\"", "2026-06-01T07:31:00Z")) + GPX_TAIL,
     around("bad 9: lon=\"west\" is not a number")},
    {"GpxBadTime", ".gpx", GPX_HEAD + gpx_track(GOOD_POINT + gpx_point("lat=\"38.881\" lon=\"-77.02\"", "07:31")) + GPX_TAIL,
     around("bad 9: <time>07:31</time> is not an ISO 8601 time")},
    {"GpxNotWellFormed", ".gpx", GPX_HEAD + gpx_track(GOOD_POINT + "<trkpt lat=\"38.881\" lon=\"-77.02\"><time>x</trkpt>\n") + GPX_TAIL,
     around("bad 9: not well-formed XML: Start-end tags mismatch")},
    {"GpxTrackNeverClosed", ".gpx", GPX_HEAD + "<trk><name>bad</name><trkseg>\n" + GOOD_POINT + GPX_TAIL,
     around("bad 7: a <trk> that is never closed")},
    {"GpxOnePoint", ".gpx", GPX_HEAD + gpx_track(GOOD_POINT) + GPX_TAIL,
     around("bad 7: a trip needs at least 2 points, this track has 1")},
};

// Holds no state; it gives each table row a test of its own, so one failing row does not hide the
// others.
class BadTrips : public testing::TestWithParam<bad_case> {};

TEST_P(BadTrips, SkipThatTripAloneWithItsLineAndReason) {
    const bad_case& c = GetParam();
    // Named after the case: ctest runs the cases side by side.
    const scratch_file file(std::string(c.name) + c.file_name, c.text);
    EXPECT_EQ(read_all(file.path()), c.expected);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs each to be
// unique, so new rows must be named accordingly.
INSTANTIATE_TEST_SUITE_P(Rows, BadTrips, testing::ValuesIn(BAD_CASES),
                         [](const testing::TestParamInfo<bad_case>& param) { return std::string(param.param.name); });

// A file refused as a whole throws from open_trip_file itself, before next() is called, whereas a
// bad trip comes out as an item. The four causes are unknown column names, a root element other
// than gpx, an extension that is not a trip format and a missing file.
TEST(TripFiles, ThatCannotBeReadAtAllAreInputErrors) {
    const scratch_file no_header("no_header.csv", "trip,when,lat,lon\na,1,2,3\n");
    const scratch_file not_gpx("not.gpx", "<kml></kml>\n");
    const scratch_file wrong_type("trips.txt", "");
    EXPECT_THROW(open_trip_file(no_header.path()), input_error);
    EXPECT_THROW(open_trip_file(not_gpx.path()), input_error);
    EXPECT_THROW(open_trip_file(wrong_type.path()), input_error);
    EXPECT_THROW(open_trip_file(std::filesystem::path(testing::TempDir()) / "missing.gpx"), input_error);
}

// Tracks are cut out of the file block by block; one that straddles a block
// boundary must come through whole, and a tag split by the boundary too.
TEST(GpxTrips, TracksAcrossReadBlocksComeThroughWhole) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n";
    const size_t tracks = 3000;  // about 1.5 MB: the 1 MiB block boundary falls inside a track
    // A track takes about 350 bytes, so 3000 of them pass 1 MiB (1048576 bytes) by only a few
    // kilobytes. With noticeably fewer or shorter tracks the boundary would no longer fall inside
    // the file.
    for (size_t i = 0; i < tracks; ++i) {
        text += "<trk>\n<name>t" + std::to_string(i) + "</name>\n<trkseg>\n";
        for (int p = 0; p < 4; ++p) {
            // The counter p is both the last digit of the latitude and the minute, so each track's
            // times rise from 07:00 to 07:03.
            text += "<trkpt lat=\"38.88" + std::to_string(p) + "\" lon=\"-77.02\"><time>2026-06-01T07:0" + std::to_string(p) +
                    ":00Z</time></trkpt>\n";
        }
        text += "</trkseg>\n</trk>\n";
    }
    text += "</gpx>\n";
    const scratch_file file("many.gpx", text);
    const auto items = read_all(file.path());
    // Stops the test on a wrong count, because the loop below indexes items up to tracks.
    ASSERT_EQ(items.size(), tracks);
    for (size_t i = 0; i < tracks; ++i) {
        // The numbered names reveal a track that is lost, doubled or out of order, and the point
        // count one that was cut short.
        ASSERT_EQ(items[i], "trip t" + std::to_string(i) + " 4 points") << "track " << i;
    }
}

TEST(IsoTimes, ReadAsMillisecondsSince1970) {
    // 1780299005 is 2026-06-01T07:30:05Z. An offset is subtracted to reach UTC: 09:30:05+02:00
    // loses two hours, and 02:00:05-0530 gains five and a half. A time without a zone counts as
    // UTC, and digits past the milliseconds are dropped.
    const struct {
        const char* text;
        // nullopt marks text that must be refused; 0 could not, being the valid time at the start
        // of 1970.
        std::optional<int64_t> ms;
    } cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2026-06-01T07:30:05Z", 1780299005000},
        {"2026-06-01T07:30:05.25Z", 1780299005250},
        {"2026-06-01T07:30:05.123456Z", 1780299005123},
        {"2026-06-01T09:30:05+02:00", 1780299005000},
        {"2026-06-01T02:00:05-0530", 1780299005000},
        {"2026-06-01 07:30:05", 1780299005000},
        {"1969-12-31T23:59:59Z", -1000},
        {"2026-02-30T00:00:00Z", std::nullopt},
        {"2026-06-01T24:00:00Z", std::nullopt},
        {"2026-06-01T07:30Z", std::nullopt},
        {"2026-06-01T07:30:05.Z", std::nullopt},
        {"2026-06-01T07:30:05Zjunk", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_iso_time_ms(c.text), c.ms) << c.text;
    }
    EXPECT_EQ(parse_time_ms("1780299005.25"), 1780299005250);
    // Common number parsers accept "nan", yet it has no value in milliseconds, so it has to be
    // refused.
    EXPECT_EQ(parse_time_ms("nan"), std::nullopt);
    // Covers zero, a time before 1970, and times with and without a fraction: what format_time_ms
    // writes must parse back to the same millisecond.
    for (const int64_t ms : {int64_t{0}, int64_t{-1000}, int64_t{1780299005250}, int64_t{1780299005000}}) {
        EXPECT_EQ(parse_iso_time_ms(format_time_ms(ms)), ms) << format_time_ms(ms);
    }
}

}  // namespace
