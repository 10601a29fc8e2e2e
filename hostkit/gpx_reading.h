// What every host-side reader of GPX files shares: where a byte of the text
// lies, as a line and a column, and the points of a track, its segments one
// after another. The simulator reads a scenario's first track or route from
// the whole file; the fleet streams every track, one <trk> at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <pugixml.hpp>

namespace hostkit {

struct text_place {
    uint64_t line = 1;    // from 1
    uint64_t column = 1;  // from 1, in bytes
};

// The place of byte `offset` of `text`; an offset past the end is its end.
text_place place_in(std::string_view text, size_t offset);

// The place of a node parsed from `text`.
text_place place_of(std::string_view text, const pugi::xml_node& node);

// Calls `visit(point)` for every <trkpt> of `track`, its <trkseg> in order,
// until a visit returns false; false when one did.
template <class Visit>
bool for_each_track_point(const pugi::xml_node& track, Visit&& visit) {
    for (const pugi::xml_node& segment : track.children("trkseg")) {
        for (const pugi::xml_node& point : segment.children("trkpt")) {
            if (!visit(point)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace hostkit
