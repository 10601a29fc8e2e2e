/*
 * Cuts <trk> elements out of a text buffer filled block by block and parses each with pugixml as a
 * document of its own. next() finds a start tag and its end tag, calling fill() while either is
 * missing, then passes the slice to parse_track and drops it. drop_front advances offset_ and
 * buffer_line_ together, and fill() erases the consumed text before appending. Positions relative
 * to unread() therefore survive a fill(), but a view taken from it does not. A problem inside one
 * track becomes a bad_trip, and the next call goes on behind it.
 */
#include "fleet/trips/gpx_trip_reader.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "fleet/trips/iso_time.h"
#include "hostkit/gpx_reading.h"

namespace fleet {

namespace {

constexpr size_t READ_BLOCK = size_t{1} << 20;
constexpr std::string_view TRACK_END = "</trk>";

// Where the next <trk> start tag begins (not <trkseg> or <trkpt>), or npos.
size_t find_track_start(std::string_view text, size_t from = 0) {
    while (true) {
        const size_t at = text.find("<trk", from);
        // A `<trk` with nothing after it yet may still become `<trkseg>`, so its position is
        // returned undecided; next() tests start + 4 against the size and reads more before
        // relying on it.
        if (at == std::string_view::npos || at + 4 >= text.size()) {
            return at;
        }
        const char after = text[at + 4];
        if (after == '>' || after == ' ' || after == '\t' || after == '\r' || after == '\n') {
            return at;
        }
        from = at + 4;
    }
}

uint64_t lines_in(std::string_view text) { return static_cast<uint64_t>(std::ranges::count(text, '\n')); }

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

// Why the point's coordinate attribute `name` was not read: missing, or not a number.
std::string not_a_coordinate(const pugi::xml_node& point, const char* name) {
    const pugi::xml_attribute attribute = point.attribute(name);
    // empty() asks whether the attribute exists, not whether its text is empty, so lat="" is
    // reported as not a number.
    if (attribute.empty()) {
        return fmt::format("a <trkpt> without {}", name);
    }
    return fmt::format("{}=\"{}\" is not a number", name, attribute.value());
}

}  // namespace

gpx_trip_reader::gpx_trip_reader(const std::filesystem::path& file) : file_(file.string()), in_(file) {
    if (!in_) {
        throw input_error(fmt::format("{}: cannot be opened", file_));
    }
    // The root element comes before the first track, in the first block.
    fill();
    if (buffer_.find("<gpx") == std::string::npos) {
        throw input_error(fmt::format("{}: not a GPX file (no <gpx> element at its start)", file_));
    }
}

bool gpx_trip_reader::fill() {
    if (!in_) {
        return false;
    }
    // What was parsed goes once a block, not once a track.
    buffer_.erase(0, offset_);
    offset_ = 0;
    const size_t had = buffer_.size();
    buffer_.resize(had + READ_BLOCK);
    in_.read(buffer_.data() + had, static_cast<std::streamsize>(READ_BLOCK));
    // A short last read puts the stream in a failed state but still delivers its bytes, so gcount
    // decides the result; the call after it stops at the check of in_.
    const auto got = static_cast<size_t>(in_.gcount());
    buffer_.resize(had + got);
    bytes_read_ += got;
    return got > 0;
}

void gpx_trip_reader::drop_front(size_t count) {
    // Counts newlines before offset_ moves, because unread() starts at offset_; buffer_line_ stays
    // the line number of the first unread character.
    buffer_line_ += lines_in(unread().substr(0, count));
    offset_ += count;
}

std::optional<read_item> gpx_trip_reader::next() {
    size_t start = find_track_start(unread());
    while (start == std::string::npos || start + 4 >= unread().size()) {
        // Keep a possible partial "<trk" at the end; drop what came before it.
        const size_t size = unread().size();
        drop_front(start == std::string::npos ? (size > 4 ? size - 4 : 0) : start);
        if (!fill()) {
            return std::nullopt;
        }
        start = find_track_start(unread());
    }
    drop_front(start);
    size_t end = unread().find(TRACK_END);
    while (end == std::string::npos) {
        if (!fill()) {
            ++tracks_;
            bad_trip bad{.id = {}, .where = {file_, buffer_line_}, .reason = "a <trk> that is never closed"};
            // Emptying the buffer makes the next call find no track and return nullopt, rather
            // than report this one again.
            buffer_.clear();
            offset_ = 0;
            return read_item{std::move(bad)};
        }
        end = unread().find(TRACK_END);
    }
    // A track cut short by the next one's start is reported as not closed.
    const size_t next_start = find_track_start(unread(), 4);
    // Saved before drop_front moves buffer_line_ on, since both results below need the line of
    // this track's own start.
    const uint64_t first_line = buffer_line_;
    if (next_start != std::string::npos && next_start < end) {
        ++tracks_;
        // Keeps the following track: in `<trk>A<trk>B</trk>` the first is reported and the next
        // call starts at the second.
        drop_front(next_start);
        return read_item{bad_trip{.id = {}, .where = {file_, first_line}, .reason = "a <trk> that is never closed"}};
    }
    const size_t length = end + TRACK_END.size();
    read_item item = parse_track(unread().substr(0, length), first_line);
    drop_front(length);
    return item;
}

read_item gpx_trip_reader::parse_track(std::string_view text, uint64_t first_line) {
    // next() counts unclosed tracks too, so an unnamed track's number is its place among the
    // file's tracks: after one unclosed track, the second is named `FILE#2`.
    ++tracks_;
    const auto line_at = [&](ptrdiff_t offset) {
        return first_line - 1 + hostkit::place_in(text, static_cast<size_t>(std::max<ptrdiff_t>(offset, 0))).line;
    };
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), pugi::parse_default);
    if (!parsed) {
        return bad_trip{.id = {}, .where = {file_, line_at(parsed.offset)},
                        .reason = fmt::format("not well-formed XML: {}", parsed.description())};
    }
    const pugi::xml_node track = document.child("trk");
    trip result;
    result.source = {file_, first_line};
    result.id = trimmed(track.child_value("name"));
    if (result.id.empty()) {
        result.id = fmt::format("{}#{}", std::filesystem::path(file_).filename().string(), tracks_);
    }
    const auto bad = [&](const pugi::xml_node& node, std::string reason) -> read_item {
        return bad_trip{.id = result.id, .where = {file_, line_at(node.offset_debug())}, .reason = std::move(reason)};
    };
    // Each `return false` below fills this first. It is checked ahead of the point count, so a bad
    // early point is reported as such and not as a track with too few points.
    std::optional<read_item> rejected;
    hostkit::for_each_track_point(track, [&](const pugi::xml_node& point) {
        const auto latitude = parse_degrees(trimmed(point.attribute("lat").value()));
        const auto longitude = parse_degrees(trimmed(point.attribute("lon").value()));
        const std::string time_text = trimmed(point.child_value("time"));
        if (!latitude) {
            rejected = bad(point, not_a_coordinate(point, "lat"));
            return false;
        }
        if (!longitude) {
            rejected = bad(point, not_a_coordinate(point, "lon"));
            return false;
        }
        if (time_text.empty()) {
            rejected = bad(point, "a <trkpt> without <time>");
            return false;
        }
        const auto time = parse_iso_time_ms(time_text);
        if (!time) {
            rejected = bad(point.child("time"), fmt::format("<time>{}</time> is not an ISO 8601 time", time_text));
            return false;
        }
        const trip_point read{.time_ms = *time, .latitude = *latitude, .longitude = *longitude};
        if (std::string problem = point_problem(result, read); !problem.empty()) {
            rejected = bad(point, std::move(problem));
            return false;
        }
        result.points.push_back(read);
        return true;
    });
    if (rejected) {
        return std::move(*rejected);
    }
    if (result.points.size() < MIN_POINTS) {
        return bad(track, fmt::format("a trip needs at least {} points, this track has {}", MIN_POINTS,
                                      result.points.size()));
    }
    return result;
}

}  // namespace fleet
