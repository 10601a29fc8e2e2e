/*
 * Reads a GPX file into route waypoints or timed fixes, and throws a gpx_error at the first thing
 * it cannot accept. Both readers load a gpx_document, which keeps the text beside the parsed tree
 * so that an error can name its line and column. Coordinates are checked by the document, and
 * times by parse_time, which steps through the text with a time_text. The time parsers return an
 * empty optional on bad input; the reader, which has the node, turns that into an error with a
 * place.
 */
#include "sim/scenario/gpx_file.h"

#include <fmt/format.h>
#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "hostkit/gpx_reading.h"

namespace vqsim {

namespace {

// A GPX document with its text, so that a node's byte offset can be told as a line and column.
class gpx_document {
public:
    explicit gpx_document(const std::filesystem::path& path) : file_(path.string()) {
        std::error_code error;
        // Tested first because some platforms open a directory as a stream and fail only on
        // reading. This overload does not throw: a path that cannot be examined goes on to the
        // open below, which reports it.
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
        // load_buffer parses a copy, so text_ stays as read and offsets can still be looked up in
        // it. Parsing in place would overwrite it.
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
        // A bad attribute is reported at the place of its element.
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
        // from_chars stops at the first character it cannot use, so the end is compared too:
        // "51.5N" is refused. It also reads "inf" and "nan", and a NaN would pass the comparison
        // with `bound`, hence isfinite. The bounds themselves are allowed.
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

// The text of a time, read from the front.
class time_text {
public:
    // Holds a view, so the string must outlive this object.
    explicit time_text(std::string_view text) : rest_(text) {}

    // Moves past `c` when it comes next.
    bool take(char c) {
        if (rest_.empty() || rest_.front() != c) {
            return false;
        }
        rest_.remove_prefix(1);
        return true;
    }
    // Unsigned decimal digits, at least one and at most `most`; no sign, no space.
    template <class Number>
    bool take_digits(Number& value, size_t most = std::string_view::npos) {
        const std::string_view digits = rest_.substr(0, most);
        // from_chars would take a minus sign for a signed Number, so the first character is
        // checked here. With `most` 2, "123" gives 12 and leaves "3".
        if (digits.empty() || !is_digit(digits.front())) {
            return false;
        }
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // A number too large for its type is an error, and rest_ then stays where it was.
        return error == std::errc() && move_to(end);
    }
    // Digits with an optional fraction ("5", "40.5", "40."), no exponent.
    bool take_seconds(double& value) {
        if (rest_.empty() || !is_digit(rest_.front())) {
            return false;
        }
        // In fixed format "5e1" reads as 5 and leaves "e1", which take_offset then refuses. The
        // digit test above keeps out signs, "inf" and ".5".
        const auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value,
                                                  std::chars_format::fixed);
        return error == std::errc() && move_to(end);
    }
    void skip_space() {
        // The cast matters: isspace is undefined for a negative char, which bytes outside ASCII
        // can be.
        while (!rest_.empty() && std::isspace(static_cast<unsigned char>(rest_.front())) != 0) {
            rest_.remove_prefix(1);
        }
    }
    [[nodiscard]] bool done() const { return rest_.empty(); }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    // Always true, so that a successful read moves on in the same expression.
    bool move_to(const char* end) {
        rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
        return true;
    }
    std::string_view rest_;
};

// The date at the front ("2024-05-01", the year may be signed), checked to be a day of the calendar.
std::optional<std::chrono::year_month_day> take_date(time_text& text) {
    // At most one sign is taken: after a '+' the '-' is not tried, so "+-2024" fails at the
    // digits.
    const bool before_zero = !text.take('+') && text.take('-');
    int year = 0;
    unsigned month = 0;
    unsigned day = 0;
    if (!text.take_digits(year) || !text.take('-') || !text.take_digits(month) || !text.take('-') ||
        !text.take_digits(day)) {
        return std::nullopt;
    }
    year = before_zero ? -year : year;
    // Bounded before the calendar's types take them: they keep only the low bits.
    if (year < static_cast<int>(std::chrono::year::min()) || year > static_cast<int>(std::chrono::year::max()) ||
        month > 12 || day > 31) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Catches what the bounds let through: a month or day of 0, 31 April, or 29 February outside a
    // leap year.
    if (!date.ok()) {
        return std::nullopt;
    }
    return date;
}

// The offset from UTC at the end: none, "Z" or "+hh:mm"/"-hh:mm" (one or two digits each), in seconds.
std::optional<double> take_offset(time_text& text) {
    // A time with no offset counts as UTC. After a 'Z' the text must end, so "Zx" is refused.
    if (text.done() || text.take('Z')) {
        return text.done() ? std::optional<double>(0.0) : std::nullopt;
    }
    const bool ahead = text.take('+');
    if (!ahead && !text.take('-')) {
        return std::nullopt;
    }
    int hours = 0;
    int minutes = 0;
    if (!text.take_digits(hours, 2) || !text.take(':') || !text.take_digits(minutes, 2) || !text.done() ||
        hours > 23 || minutes > 59) {
        return std::nullopt;
    }
    // "+05:30" gives (5 * 60 + 30) * 60 = 19800 and "-05:30" gives -19800.
    return (hours * 60.0 + minutes) * 60.0 * (ahead ? 1.0 : -1.0);
}

// An ISO 8601 time as GPX writes it ("2024-05-01T10:00:00Z", with optional
// fractional seconds and a "+hh:mm" offset), as seconds since 1970. Space
// may lead, as XML text often has; none may come between the fields.
std::optional<double> parse_time(const std::string& whole) {
    time_text text(whole);
    text.skip_space();
    const std::optional<std::chrono::year_month_day> date = take_date(text);
    int hour = 0;
    int minute = 0;
    double second = 0.0;
    // The fields are read from left to right, and the ranges are tested once every field has a
    // value. Seconds up to just under 61 admit a leap second, which comes out equal to the start
    // of the next minute; hour 24 is refused.
    if (!date || !text.take('T') || !text.take_digits(hour) || !text.take(':') || !text.take_digits(minute) ||
        !text.take(':') || !text.take_seconds(second) || hour > 23 || minute > 59 || second >= 61.0) {
        return std::nullopt;
    }
    const std::optional<double> offset_s = take_offset(text);
    if (!offset_s) {
        return std::nullopt;
    }
    const auto days = static_cast<std::chrono::sys_days>(*date).time_since_epoch().count();
    // The offset is subtracted because a zone ahead of UTC shows a later clock:
    // 1970-01-02T01:00:00+01:00 is 86400 + 3600 - 3600 = 86400.
    return static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second - *offset_s;
}

}  // namespace

std::vector<geo_point> read_gpx_route(const std::filesystem::path& path) {
    const gpx_document gpx(path);
    std::vector<geo_point> route;
    // The first track wins, and a route is read only when there is no track. A track without
    // points therefore ends in the error below, even if the file also has a route.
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
        // An empty <time> yields an empty text, which fails to parse and is reported like any
        // other bad time.
        const std::optional<double> when = parse_time(time.text().get());
        if (!when) {
            gpx.fail(time, fmt::format("'{}' is not a time such as 2024-05-01T10:00:00Z", time.text().get()));
        }
        // The first point sets the zero: points at 10:00:05 and 10:00:08.5 become 0 and 3.5 s.
        if (fixes.empty()) {
            first_s = *when;
        }
        const double time_s = *when - first_s;
        // Equal times pass, since the vehicle takes two fixes at one time as a jump. It walks the
        // fixes in order and relies on times that do not fall.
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
