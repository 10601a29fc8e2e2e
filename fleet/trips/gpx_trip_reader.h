// Trips from a GPX file: one trip per track (<trk>), its points the
// <trkpt lat lon> of all its segments, each with a <time>; the track's
// <name> is the trip id (else "FILE#N", N counting tracks from 1).
//
// The file is read one track at a time: the text of each <trk> element is
// cut out and parsed on its own, so memory holds one track however many
// the file has. A track that is not well-formed XML is skipped like any
// other bad trip; the rest of the file is still read.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

#include "fleet/trips/trip_reader.h"

namespace fleet {

class gpx_trip_reader final : public trip_reader {
public:
    // Throws input_error when the file cannot be opened or has no <gpx> element.
    explicit gpx_trip_reader(const std::filesystem::path& file);

    std::optional<read_item> next() override;
    [[nodiscard]] uint64_t bytes_read() const override { return bytes_read_; }

private:
    bool fill();
    void drop_front(size_t count);
    read_item parse_track(std::string_view text, uint64_t first_line);

    std::string file_;
    std::ifstream in_;
    [[nodiscard]] std::string_view unread() const { return std::string_view{buffer_}.substr(offset_); }

    std::string buffer_;         // text read; from offset_ on not yet parsed, starting at line buffer_line_
    size_t offset_ = 0;
    uint64_t buffer_line_ = 1;
    uint64_t bytes_read_ = 0;
    uint64_t tracks_ = 0;
};

}  // namespace fleet
