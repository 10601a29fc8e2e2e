// The ride as one GeoJSON FeatureCollection, for map tools: each zone as a
// polygon with its limit, the route the vehicle really rode, the track of
// the fixes the receiver gave, and the safety monitors' findings as points.
// Tracks keep a point only when the position moved by about a metre, and
// halve themselves when they grow long, so the file stays small.
#include <nlohmann/json.hpp>

#include <cmath>
#include <vector>

#include "sim/outputs/output_file.h"
#include "sim/outputs/outputs.h"

namespace vqsim {

namespace {

constexpr double STEP_DEGREES = 1e-5;  // about a metre
// Counted over all lines of one track together.
constexpr size_t MAX_TRACK_POINTS = 20000;

using json = nlohmann::ordered_json;

// A thinned line of positions; a position that is not finite breaks it.
class track {
public:
    // Distance is measured from the last point kept, not the last one offered, so a slow creep
    // adds up until it passes the step and is recorded. A point is dropped only when both
    // coordinates are within the step.
    void add(double latitude, double longitude) {
        if (!std::isfinite(latitude) || !std::isfinite(longitude)) {
            broken_ = true;
            return;
        }
        // A new line starts after a gap, so a map does not draw a straight stroke across the
        // missing positions. Its first point is kept however little the position changed.
        if (broken_ || lines_.empty()) {
            lines_.emplace_back();
            broken_ = false;
        } else if (std::fabs(latitude - last_latitude_) < step_ && std::fabs(longitude - last_longitude_) < step_) {
            return;
        }
        lines_.back().push_back({longitude, latitude});
        last_latitude_ = latitude;
        last_longitude_ = longitude;
        // One line of 20001 points thins to the 10001 with even indices, and the step goes from
        // 1e-5 to 2e-5 degrees. The newest point is a line's end and so survives, which keeps the
        // last position valid for the next comparison.
        if (++points_ > MAX_TRACK_POINTS) {
            thin();
        }
    }
    // GeoJSON puts longitude before latitude, the order the points are already stored in. A track
    // without points gives an empty coordinates list.
    [[nodiscard]] json geometry() const {
        json lines = json::array();
        for (const auto& line : lines_) {
            json points = json::array();
            for (const auto& [longitude, latitude] : line) {
                points.push_back({longitude, latitude});
            }
            lines.push_back(std::move(points));
        }
        return {{"type", "MultiLineString"}, {"coordinates", std::move(lines)}};
    }

private:
    // Every other point goes, the ends of each line stay, and the step doubles.
    void thin() {
        // Counted afresh rather than halved, since line ends at odd indices stay too: six points
        // leave indices 0, 2, 4 and 5.
        points_ = 0;
        for (auto& line : lines_) {
            std::vector<std::pair<double, double>> kept;
            for (size_t i = 0; i < line.size(); ++i) {
                if (i % 2 == 0 || i + 1 == line.size()) {
                    kept.push_back(line[i]);
                }
            }
            line = std::move(kept);
            points_ += line.size();
        }
        step_ *= 2.0;
    }

    // Longitude first in each pair, the reverse of the argument order of add.
    std::vector<std::vector<std::pair<double, double>>> lines_;
    double last_latitude_ = 0.0, last_longitude_ = 0.0;
    double step_ = STEP_DEGREES;
    size_t points_ = 0;
    // Starts as broken, so the first finite position opens a line.
    bool broken_ = true;
};

// Takes both parts by value and moves them in, so that a long track's geometry is not copied
// again.
json feature(json geometry, json properties) {
    return {{"type", "Feature"}, {"geometry", std::move(geometry)}, {"properties", std::move(properties)}};
}

// Only gathers during the ride; the document is built and written as a whole in on_finish, when
// the totals and findings are known.
class geojson_export final : public ride_observer {
public:
    explicit geojson_export(const std::filesystem::path& path) : file_(path, "GeoJSON export") {}

    void on_start(const ride_setup& setup) override { name_ = setup.scenario_name; }
    void on_cycle(const cycle_sample& sample) override {
        route_.add(sample.latitude, sample.longitude);
        // Kept apart from the route, so a fix that is not finite breaks this track alone, and each
        // thins at its own pace.
        fixes_.add(sample.reported_latitude, sample.reported_longitude);
    }

    void on_finish(const ride_summary& summary) override {
        json features = json::array();
        for (const hostkit::zone_box& box : hostkit::GEOFENCE) {
            // Five positions for four corners, because a GeoJSON ring must end on the position it
            // began with.
            const json ring = {{box.longitude_from, box.latitude_from}, {box.longitude_to, box.latitude_from},
                               {box.longitude_to, box.latitude_to},     {box.longitude_from, box.latitude_to},
                               {box.longitude_from, box.latitude_from}};
            // The braces around ring make a list of rings, which a polygon's coordinates must be
            // even when it has no holes.
            features.push_back(feature({{"type", "Polygon"}, {"coordinates", {ring}}},
                                       {{"kind", "zone"},
                                        {"zone", hostkit::zone_name(box.area)},
                                        {"speed_limit", hostkit::speed_limit(box.area)}}));
        }
        features.push_back(feature(route_.geometry(), {{"kind", "route"},
                                                       {"scenario", name_},
                                                       {"distance_m", summary.distance_m},
                                                       {"duration_s", summary.duration_s}}));
        features.push_back(feature(fixes_.geometry(), {{"kind", "fixes"}}));
        for (const monitor_finding& finding : summary.findings) {
            // The point marks where the finding began; its end goes into the properties, also
            // longitude first.
            features.push_back(feature({{"type", "Point"}, {"coordinates", {finding.longitude, finding.latitude}}},
                                       {{"kind", "finding"},
                                        {"rule", monitor_rule_name(finding.rule)},
                                        {"from_s", finding.from_s},
                                        {"to_s", finding.to_s},
                                        {"ended_at", {finding.end_longitude, finding.end_latitude}},
                                        {"text", finding.text}}));
        }
        const json collection = {{"type", "FeatureCollection"}, {"name", name_}, {"features", std::move(features)}};
        // The argument indents each level by one space, which puts the values on lines of their
        // own.
        file_.append(collection.dump(1));
        file_.put('\n');
        file_.close();
    }

private:
    output_file file_;
    std::string name_;
    track route_;
    track fixes_;
};

}  // namespace

std::unique_ptr<ride_observer> make_geojson_export(const std::filesystem::path& path) {
    return std::make_unique<geojson_export>(path);
}

}  // namespace vqsim
