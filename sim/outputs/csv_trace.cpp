// One CSV row per cycle. Numbers are written in their shortest form that reads
// back to the same value; text is always quoted, with quotes doubled, so a
// display line holding commas, quotes or line breaks survives a round trip.
#include <string_view>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

constexpr std::string_view CSV_HEADER =
    "cycle,time_s,clock_ms,throttle,throttle_count,battery_count,battery_pct,button,motor,"
    "commanded_speed,vehicle_speed,speed_limit,zone,latitude,longitude,reported_latitude,"
    "reported_longitude,unlocked_lamp,locked_lamp,refusal_shown,distance_m,display_line1,display_line2\n";

void append_quoted(output_file& file, std::string_view text) {
    file.put('"');
    for (char c : text) {
        if (c == '"') {
            file.put('"');
        }
        file.put(c);
    }
    file.put('"');
}

class csv_trace final : public ride_observer {
public:
    explicit csv_trace(const std::filesystem::path& path) : file_(path, "CSV trace") { file_.append(CSV_HEADER); }

    void on_cycle(const cycle_sample& s) override {
        fmt::format_to(file_.out(), "{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{},{:d},{:d},{:d},{},", s.cycle,
                       s.time_s, s.clock_ms, s.throttle, s.throttle_count, s.battery_count, s.battery_pct, s.button,
                       s.motor, s.commanded_speed, s.vehicle_speed, s.speed_limit, s.zone, s.latitude, s.longitude,
                       s.reported_latitude, s.reported_longitude, s.unlocked_lamp, s.locked_lamp, s.refusal_shown,
                       s.distance_m);
        append_quoted(file_, s.display_line1);
        file_.put(',');
        append_quoted(file_, s.display_line2);
        file_.put('\n');
        file_.wrote();
    }

    void on_finish(const ride_summary& /*summary*/) override { file_.close(); }

private:
    output_file file_;
};

}  // namespace

std::unique_ptr<ride_observer> make_csv_trace(const std::filesystem::path& path) {
    return std::make_unique<csv_trace>(path);
}

}  // namespace vqsim
