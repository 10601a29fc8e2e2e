// What the host side knows of the scooter the controller drives, written
// once for every host: where each device is wired, the scale of the analog
// counts, the geofence with each zone's speed limit, and the bytes the
// display and the position receiver speak. It is the host's own copy, kept
// apart from the controller's, so a check of the controller against it means
// something.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hostkit {

// ---- Wiring: every device is on port 0 ----

constexpr int32_t PORT = 0;
constexpr int32_t BUTTON_PIN = 0;         // read_pin: 1 while the lock button is down
constexpr int32_t UNLOCKED_LAMP_PIN = 1;  // write_pin
constexpr int32_t LOCKED_LAMP_PIN = 2;    // write_pin
constexpr int32_t THROTTLE_CHANNEL = 0;   // read_analog
constexpr int32_t BATTERY_CHANNEL = 1;    // read_analog
constexpr int32_t MOTOR_CHANNEL = 0;      // write_analog
constexpr int32_t ALERT_CHANNEL = 0;      // put_byte_a: the alert line
constexpr int32_t DISPLAY_CHANNEL = 0;    // put_byte_b: the character display
constexpr int32_t POSITION_CHANNEL = 1;   // put_byte_b request, get_byte_b reply

// ---- Counts and speeds ----

constexpr uint32_t FULL_SCALE = 4095;  // of every analog count, in and out
constexpr double FULL_SPEED = 10.0;    // the speed a motor value of FULL_SCALE stands for

// The speed a motor value commands.
constexpr double motor_speed(uint32_t motor) {
    return static_cast<double>(motor) / static_cast<double>(FULL_SCALE) * FULL_SPEED;
}
// An analog count as a fraction of full scale (above 1 past full scale).
constexpr double scale_fraction(uint32_t count) {
    return static_cast<double>(count) / static_cast<double>(FULL_SCALE);
}
// The battery's charge a count stands for, as the display and the alert see it.
constexpr double battery_percent(uint32_t count) { return scale_fraction(count) * 100.0; }

// ---- The character display ----

constexpr uint8_t DISPLAY_COMMAND = 0xFE;  // the next byte is a command
constexpr uint8_t DISPLAY_CLEAR = 0x01;    // command: blank both lines, cursor home
constexpr size_t DISPLAY_COLUMNS = 16;
constexpr size_t DISPLAY_LINES = 2;

// What the controller shows when it will not lock, and the one text of the
// alert line. The no-parking refusal fills both lines, sent with a line break.
constexpr char NO_PARKING_REFUSAL[] = "Cannot Lock in a\r\nNo Parking Zone";
constexpr std::string_view NO_PARKING_REFUSAL_TOP = "Cannot Lock in a";
constexpr std::string_view NO_PARKING_REFUSAL_BOTTOM = "No Parking Zone";
constexpr char TOO_FAST_REFUSAL[] = "Too fast to lock";
constexpr char BATTERY_LOW_ALERT[] = "Battery low";
static_assert(std::string_view(NO_PARKING_REFUSAL).starts_with(NO_PARKING_REFUSAL_TOP) &&
              std::string_view(NO_PARKING_REFUSAL).ends_with(NO_PARKING_REFUSAL_BOTTOM));

// ---- The geofence ----

enum class zone : uint8_t { none, no_drive, no_parking, reduced_speed };

// Every zone, none first, in the order of zone_index.
constexpr std::array<zone, 4> ZONES = {zone::none, zone::no_drive, zone::no_parking, zone::reduced_speed};
constexpr size_t ZONE_COUNT = ZONES.size();

// A zone as an index, for tables with one entry per zone.
constexpr size_t zone_index(zone z) { return static_cast<size_t>(z); }

// One latitude/longitude rectangle of the geofence, bounds inclusive.
struct zone_box {
    zone area;
    double latitude_from, latitude_to, longitude_from, longitude_to;
};

// The rectangles do not overlap, so the order does not matter.
constexpr std::array<zone_box, 3> GEOFENCE = {{
    {zone::no_drive, 38.892161, 38.900148, -77.039366, -77.033729},
    {zone::no_parking, 38.887693, 38.892007, -77.051966, -77.006244},
    {zone::reduced_speed, 38.874916, 38.886942, -77.050402, -77.033965},
}};

// The zone a point lies in, bounds inclusive; zone::none outside all (and for NaN).
constexpr zone zone_at(double latitude, double longitude) {
    for (const zone_box& box : GEOFENCE) {
        if (latitude >= box.latitude_from && latitude <= box.latitude_to && longitude >= box.longitude_from &&
            longitude <= box.longitude_to) {
            return box.area;
        }
    }
    return zone::none;
}

// The highest speed the controller allows in a zone.
constexpr double speed_limit(zone z) {
    switch (z) {
        case zone::no_drive: return 0.0;
        case zone::reduced_speed: return 4.0;
        case zone::none:
        case zone::no_parking: break;
    }
    return FULL_SPEED;
}

// "no-drive", "no-parking", "reduced-speed"; "none" outside every zone.
constexpr std::string_view zone_name(zone z) {
    switch (z) {
        case zone::no_drive: return "no-drive";
        case zone::no_parking: return "no-parking";
        case zone::reduced_speed: return "reduced-speed";
        case zone::none: break;
    }
    return "none";
}

// ---- The position receiver ----

constexpr uint8_t POSITION_REQUEST = 0xFF;  // sent on POSITION_CHANNEL; the reply follows at once
constexpr size_t POSITION_REPLY_SIZE = 16;

using position_reply = std::array<uint8_t, POSITION_REPLY_SIZE>;

struct geo_point {
    double latitude = 0.0;   // degrees north
    double longitude = 0.0;  // degrees east
};

// The receiver's reply for a fix: latitude in bytes 0-7, longitude in bytes
// 8-15, each a little-endian IEEE 754 binary64.
constexpr position_reply encode_position(double latitude, double longitude) {
    position_reply reply{};
    const uint64_t halves[] = {std::bit_cast<uint64_t>(latitude), std::bit_cast<uint64_t>(longitude)};
    for (size_t i = 0; i < POSITION_REPLY_SIZE; ++i) {
        reply[i] = static_cast<uint8_t>(halves[i / 8] >> (8 * (i % 8)));
    }
    return reply;
}

constexpr geo_point decode_position(const position_reply& reply) {
    uint64_t halves[2] = {0, 0};
    for (size_t i = 0; i < POSITION_REPLY_SIZE; ++i) {
        halves[i / 8] |= static_cast<uint64_t>(reply[i]) << (8 * (i % 8));
    }
    return {std::bit_cast<double>(halves[0]), std::bit_cast<double>(halves[1])};
}

}  // namespace hostkit
