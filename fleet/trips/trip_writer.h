// Writing trips out in the formats the readers take, one trip at a time.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "fleet/trips/trip.h"

namespace fleet {

class output_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class trip_writer {
public:
    trip_writer() = default;
    trip_writer(const trip_writer&) = delete;
    trip_writer& operator=(const trip_writer&) = delete;
    virtual ~trip_writer() = default;

    virtual void write(const trip& written) = 0;
    // Completes the file; throws output_error if any of it could not be written.
    virtual void finish() = 0;
};

// GPX or CSV by the file's extension; throws output_error when it cannot be created.
std::unique_ptr<trip_writer> create_trip_file(const std::filesystem::path& file);

}  // namespace fleet
