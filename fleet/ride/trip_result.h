// What riding one trip through a fresh controller gave: the per-trip row's
// content. Times are integer milliseconds and distances integer centimetres,
// so the fleet's totals are sums of integers and come out the same in any
// order: a one-process run and merged shards agree to the byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "hostkit/vehicle_facts.h"

namespace fleet {

enum class refusal_kind : uint8_t { no_parking, too_fast, other };
const char* refusal_kind_name(refusal_kind kind);  // "no-parking", "too-fast", "other"

enum class lock_result : uint8_t {
    locked,          // the locked lamp came on
    refused,         // a refusal showed instead (final_refusal says which)
    no_answer,       // neither within a second of the press
    not_pressed,     // the ride ran out of time before the rider got to press
};
const char* lock_result_name(lock_result result);

// How the controller's run ended; anything but `ok` means the controller
// crashed, hung or broke the host contract during this trip.
enum class controller_end : uint8_t { ok, crashed, hung, host_error, unused_slot, returned };
const char* controller_end_name(controller_end end);

struct place {
    double latitude = 0.0;
    double longitude = 0.0;
};

struct refusal {
    refusal_kind kind = refusal_kind::other;
    int64_t at_ms = 0;  // since the unlock
    place where;
    hostkit::zone zone = hostkit::zone::none;  // the zone the vehicle was really in
};

// One safety monitor's verdict over the trip.
struct monitor_findings {
    std::string monitor;
    uint64_t count = 0;
    int64_t first_at_ms = 0;  // since the unlock; with count > 0
    place first_where;
    std::string first_text;
};

// A stretch of the recorded path and the time the simulated ride took
// longer (or shorter) than the recording over it, for the map.
struct time_lost_at {
    place where;      // the stretch's middle
    int64_t lost_ms = 0;  // simulated minus recorded
};

struct trip_result {
    uint64_t index = 0;  // position of the trip in the input, from 0, over all files
    std::string trip_id;
    std::string source;  // "FILE:LINE"

    int64_t recorded_ms = 0;
    int64_t simulated_ms = 0;  // from the unlock to the press that locks
    int64_t recorded_cm = 0;
    int64_t simulated_cm = 0;
    std::array<int64_t, hostkit::ZONE_COUNT> recorded_zone_ms{}, recorded_zone_cm{};  // by hostkit::zone_index
    std::array<int64_t, hostkit::ZONE_COUNT> simulated_zone_ms{}, simulated_zone_cm{};

    std::vector<refusal> refusals;
    bool stopped = false;       // the controller held the rider still (no-drive zone) and they gave up
    place stopped_at;
    int64_t stopped_at_ms = 0;

    lock_result final_lock = lock_result::not_pressed;
    refusal_kind final_refusal = refusal_kind::other;  // with lock_result::refused
    place final_place;
    hostkit::zone final_zone = hostkit::zone::none;

    controller_end controller = controller_end::ok;
    std::string controller_detail;  // the host kit's description when not ok

    bool monitors_available = false;
    std::vector<monitor_findings> monitors;

    std::vector<time_lost_at> time_lost;  // feeds the fleet's map; not written in the row
};

}  // namespace fleet
