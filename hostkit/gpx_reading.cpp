/*
 * Turns a byte offset into a line and column by scanning the text before it.
 */
#include "hostkit/gpx_reading.h"

#include <algorithm>

namespace hostkit {

text_place place_in(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const size_t line_start = before.rfind('\n');
    return {.line = 1 + static_cast<uint64_t>(std::ranges::count(before, '\n')),
            .column = line_start == std::string_view::npos ? offset + 1 : offset - line_start};
}

text_place place_of(std::string_view text, const pugi::xml_node& node) {
    return place_in(text, static_cast<size_t>(std::max<ptrdiff_t>(node.offset_debug(), 0)));
}

}  // namespace hostkit
