/*
 * Writes trips as CSV rows or GPX tracks behind one interface, chosen by file extension. A shared
 * base opens the file and checks it on closing, while each format writes its opening text on
 * construction and adds one trip per write. finish must come last: it closes the file and reports
 * failures, and for GPX it also writes the root's end tag.
 */
#include "fleet/trips/trip_writer.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include <fmt/core.h>
#include <pugixml.hpp>

#include "fleet/trips/iso_time.h"

namespace fleet {

namespace {

class file_writer : public trip_writer {
public:
    explicit file_writer(const std::filesystem::path& file) : name_(file.string()), out_(file) {
        if (!out_) {
            throw output_error(fmt::format("{}: cannot be created: {}", name_, std::strerror(errno)));
        }
    }

protected:
    // Stream errors stay set, so this one test after closing catches a failed earlier write as
    // well as a failure to flush the last buffered data.
    void close() {
        out_.close();
        if (!out_) {
            throw output_error(fmt::format("{}: could not be written", name_));
        }
    }
    std::string name_;
    std::ofstream out_;
};

class csv_writer final : public file_writer {
public:
    explicit csv_writer(const std::filesystem::path& file) : file_writer(file) {
        out_ << "trip_id,time,latitude,longitude\n";
    }
    void write(const trip& written) override {
        for (const trip_point& point : written.points) {
            out_ << fmt::format("{},{},{:.6f},{:.6f}\n", written.id, format_time_ms(point.time_ms), point.latitude,
                       point.longitude);
        }
    }
    void finish() override { close(); }
};

class gpx_writer final : public file_writer {
public:
    explicit gpx_writer(const std::filesystem::path& file) : file_writer(file) {
        out_ << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<gpx version=\"1.1\" creator=\"vq-fleet\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    }
    // Each track is a small document of its own, printed inside the root.
    void write(const trip& written) override {
        pugi::xml_document document;
        pugi::xml_node track = document.append_child("trk");
        // pugixml escapes characters such as '&' and '<' in the id when it prints the node.
        track.append_child("name").text().set(written.id.c_str());
        pugi::xml_node segment = track.append_child("trkseg");
        for (const trip_point& point : written.points) {
            pugi::xml_node node = segment.append_child("trkpt");
            node.append_attribute("lat").set_value(fmt::format("{:.6f}", point.latitude).c_str());
            node.append_attribute("lon").set_value(fmt::format("{:.6f}", point.longitude).c_str());
            node.append_child("time").text().set(format_time_ms(point.time_ms).c_str());
        }
        // Printing the node, not saving the document, avoids a second XML declaration; depth 1
        // indents the track beneath the root.
        track.print(out_, "  ", pugi::format_indent, pugi::encoding_utf8, 1);
    }
    void finish() override {
        out_ << "</gpx>\n";
        close();
    }
};

}  // namespace

// An unknown extension throws before anything is opened, so no file is created; a known one
// empties a file already there.
std::unique_ptr<trip_writer> create_trip_file(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".gpx") {
        return std::make_unique<gpx_writer>(file);
    }
    if (extension == ".csv") {
        return std::make_unique<csv_writer>(file);
    }
    throw output_error(fmt::format("{}: unknown trip file type (expected .gpx or .csv)", file.string()));
}

}  // namespace fleet
