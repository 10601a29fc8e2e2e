// One CSV row per cycle. Numbers are written in their shortest form that reads
// back to the same value; text is always quoted, with quotes doubled, so a
// display line holding commas, quotes or line breaks survives a round trip.
//
// A row is written every cycle, so its cost counts. The format is compiled and
// the numbers go straight into a stack buffer: parsing the format at run time,
// and bools formatted with a presentation type (which rebuilds the argument list each time),
// cost more than the numbers themselves. Finding a double's shortest digits is
// the rest of the cost, so a double column converts its value only when it
// changed since the row before: most columns (battery, limit, position while
// the vehicle stands) hold still for many cycles.
#include <fmt/compile.h>

#include <bit>
#include <cstdint>
#include <string_view>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

constexpr std::string_view CSV_HEADER =
    "cycle,time_s,clock_ms,throttle,throttle_count,battery_count,battery_pct,button,motor,"
    "commanded_speed,vehicle_speed,speed_limit,zone,latitude,longitude,reported_latitude,"
    "reported_longitude,unlocked_lamp,locked_lamp,refusal_shown,distance_m,display_line1,display_line2\n";

// Goes in by stretches up to each quote, which is written twice; a line without quotes is one append.
void append_quoted(output_file& file, std::string_view text) {
    file.put('"');
    for (size_t quote = text.find('"'); quote != std::string_view::npos; quote = text.find('"')) {
        file.append(text.substr(0, quote + 1));
        file.put('"');
        text.remove_prefix(quote + 1);
    }
    file.append(text);
    file.put('"');
}

// The text of one double column as last written. The value is compared by its
// bits, so 0 and -0 stay apart and a held NaN is not converted again.
class number_column {
public:
    // The shortest form of a double is at most 24 characters, e.g. "-2.2250738585072014e-308".
    static constexpr size_t MAX_TEXT = 24;

    std::string_view text_of(double value) {
        const uint64_t bits = std::bit_cast<uint64_t>(value);
        if (!written_ || bits != bits_) {
            size_ = static_cast<size_t>(fmt::format_to(text_, FMT_COMPILE("{}"), value) - text_);
            bits_ = bits;
            written_ = true;
        }
        return {text_, size_};
    }

private:
    bool written_ = false;
    uint64_t bits_ = 0;
    size_t size_ = 0;
    char text_[MAX_TEXT]{};
};

class csv_trace final : public ride_observer {
public:
    explicit csv_trace(const std::filesystem::path& path) : file_(path, "CSV trace") { file_.append(CSV_HEADER); }

    void on_cycle(const cycle_sample& s) override {
        char numbers[MAX_NUMBERS_TEXT];
        char* end = fmt::format_to(
            numbers, FMT_COMPILE("{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},"), s.cycle,
            time_s_.text_of(s.time_s), s.clock_ms, throttle_.text_of(s.throttle), s.throttle_count, s.battery_count,
            battery_pct_.text_of(s.battery_pct), s.button, s.motor, commanded_speed_.text_of(s.commanded_speed),
            vehicle_speed_.text_of(s.vehicle_speed), speed_limit_.text_of(s.speed_limit), hostkit::zone_index(s.zone),
            latitude_.text_of(s.latitude), longitude_.text_of(s.longitude),
            reported_latitude_.text_of(s.reported_latitude), reported_longitude_.text_of(s.reported_longitude),
            s.unlocked_lamp ? 1 : 0, s.locked_lamp ? 1 : 0, s.refusal_shown ? 1 : 0, distance_m_.text_of(s.distance_m));
        file_.append(std::string_view(numbers, static_cast<size_t>(end - numbers)));
        append_quoted(file_, s.display_line1);
        file_.put(',');
        append_quoted(file_, s.display_line2);
        file_.put('\n');
        file_.wrote();
    }

    void on_finish(const ride_summary& /*summary*/) override { file_.close(); }

private:
    // The 21 number columns, each with its comma: a 64-bit count, 11 doubles, six integers of at most
    // 32 bits and three flags.
    static constexpr size_t MAX_NUMBERS_TEXT = 21 + 20 + 11 * number_column::MAX_TEXT + size_t{6} * 11 + 3;

    output_file file_;
    number_column time_s_, throttle_, battery_pct_, commanded_speed_, vehicle_speed_, speed_limit_;
    number_column latitude_, longitude_, reported_latitude_, reported_longitude_, distance_m_;
};

}  // namespace

std::unique_ptr<ride_observer> make_csv_trace(const std::filesystem::path& path) {
    return std::make_unique<csv_trace>(path);
}

}  // namespace vqsim
