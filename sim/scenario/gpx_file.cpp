#include "sim/scenario/gpx_file.h"

#include <fmt/core.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "hostkit/gpx_reading.h"

namespace vqsim {

namespace {

// A GPX document with its text, so that a node's byte offset can be told as a line and column.
class gpx_document {
public:
    explicit gpx_document(const std::filesystem::path& path) : file_(path.string()) {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            throw gpx_error(fmt::format("{}: is a directory, not a GPX file", file_));
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            throw gpx_error(fmt::format("{}: cannot read the GPX file: {}", file_, std::strerror(errno)));
        }
        std::ostringstream text;
        text << in.rdbuf();
        text_ = text.str();
        const pugi::xml_parse_result parsed = document_.load_buffer(text_.data(), text_.size());
        if (!parsed) {
            fail_at(static_cast<size_t>(parsed.offset), parsed.description());
        }
        root_ = document_.child("gpx");
        if (!root_) {
            fail_at(0, "not a GPX file: no <gpx> element");
        }
    }

    [[noreturn]] void fail_at(size_t offset, const std::string& what) const {
        fail_at(hostkit::place_in(text_, offset), what);
    }
    [[noreturn]] void fail(const pugi::xml_node& node, const std::string& what) const {
        fail_at(hostkit::place_of(text_, node), what);
    }

    [[nodiscard]] const pugi::xml_node& root() const { return root_; }

    geo_point point(const pugi::xml_node& node) const {
        const geo_point point{coordinate(node, "lat", 90.0), coordinate(node, "lon", 180.0)};
        return point;
    }

private:
    [[noreturn]] void fail_at(hostkit::text_place place, const std::string& what) const {
        throw gpx_error(fmt::format("{}:{}:{}: {}", file_, place.line, place.column, what));
    }
    double coordinate(const pugi::xml_node& node, const char* name, double bound) const {
        const pugi::xml_attribute attribute = node.attribute(name);
        if (!attribute) {
            fail(node, fmt::format("<{}> needs a '{}' attribute", node.name(), name));
        }
        const std::string text = attribute.value();
        double value = 0.0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
            std::fabs(value) > bound) {
            fail(node, fmt::format("'{}' of <{}> must be a number from -{:g} to {:g}, not '{}'", name, node.name(),
                                   bound, bound, text));
        }
        return value;
    }

    std::string file_;
    std::string text_;
    pugi::xml_document document_;
    pugi::xml_node root_;
};

// An ISO 8601 time as GPX writes it ("2024-05-01T10:00:00Z", with optional
// fractional seconds and a "+hh:mm" offset), as seconds since 1970.
std::optional<double> parse_time(const std::string& text) {
    int year = 0;
    unsigned month = 0, day = 0;
    int hour = 0, minute = 0, used = 0;
    double second = 0.0;
    if (std::sscanf(text.c_str(), "%d-%u-%uT%d:%d:%lf%n", &year, &month, &day, &hour, &minute, &second, &used) != 6) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    if (!date.ok() || hour > 23 || minute > 59 || second < 0.0 || second >= 61.0) {
        return std::nullopt;
    }
    const std::string zone = text.substr(static_cast<size_t>(used));
    double offset_s = 0.0;
    if (zone == "Z" || zone.empty()) {
        offset_s = 0.0;
    } else {
        int offset_hours = 0, offset_minutes = 0, zone_used = 0;
        if (std::sscanf(zone.c_str(), "%3d:%2d%n", &offset_hours, &offset_minutes, &zone_used) != 2 ||
            static_cast<size_t>(zone_used) != zone.size() || (zone[0] != '+' && zone[0] != '-')) {
            return std::nullopt;
        }
        offset_s = (std::abs(offset_hours) * 60.0 + offset_minutes) * 60.0 * (zone[0] == '-' ? -1.0 : 1.0);
    }
    const auto days = std::chrono::sys_days(date).time_since_epoch().count();
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second - offset_s;
}

}  // namespace

std::vector<geo_point> read_gpx_route(const std::filesystem::path& path) {
    const gpx_document gpx(path);
    std::vector<geo_point> route;
    if (const pugi::xml_node track = gpx.root().child("trk")) {
        hostkit::for_each_track_point(track, [&](const pugi::xml_node& point) {
            route.push_back(gpx.point(point));
            return true;
        });
    } else if (const pugi::xml_node way = gpx.root().child("rte")) {
        for (const pugi::xml_node& point : way.children("rtept")) {
            route.push_back(gpx.point(point));
        }
    } else {
        gpx.fail(gpx.root(), "the GPX file holds neither a track (<trk>) nor a route (<rte>)");
    }
    if (route.empty()) {
        gpx.fail(gpx.root(), "the GPX file's track or route holds no points");
    }
    return route;
}

std::vector<timed_fix> read_gpx_fixes(const std::filesystem::path& path) {
    const gpx_document gpx(path);
    const pugi::xml_node track = gpx.root().child("trk");
    if (!track) {
        gpx.fail(gpx.root(), "fixes come from a track (<trk>) with times, and the GPX file holds none");
    }
    std::vector<timed_fix> fixes;
    double first_s = 0.0;
    hostkit::for_each_track_point(track, [&](const pugi::xml_node& point) {
        const pugi::xml_node time = point.child("time");
        if (!time) {
            gpx.fail(point, "each <trkpt> of the fixes needs a <time>");
        }
        const std::optional<double> when = parse_time(time.text().get());
        if (!when) {
            gpx.fail(time, fmt::format("'{}' is not a time such as 2024-05-01T10:00:00Z", time.text().get()));
        }
        if (fixes.empty()) {
            first_s = *when;
        }
        const double time_s = *when - first_s;
        if (!fixes.empty() && time_s < fixes.back().time_s) {
            gpx.fail(time, "the track's times go backwards");
        }
        if (time_s > MAX_TIME_S) {
            gpx.fail(time, fmt::format("the track lasts longer than {:g} s", MAX_TIME_S));
        }
        fixes.push_back({time_s, gpx.point(point)});
        return true;
    });
    if (fixes.empty()) {
        gpx.fail(track, "the GPX file's track holds no points");
    }
    return fixes;
}

}  // namespace vqsim
