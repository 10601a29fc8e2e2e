#include "fleet/trips/trip_generator.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "fleet/trips/fleet_area.h"
#include "fleet/trips/portable_random.h"
#include "sim/record/ground_distance.h"

namespace fleet {

namespace {

constexpr double METRES_PER_DEGREE_LATITUDE = vqsim::METRES_PER_DEGREE;
// Metres per degree of longitude at the fleet area's middle latitude (38.8875):
// a constant, so no build's cosine can move the streets.
constexpr double METRES_PER_DEGREE_LONGITUDE = vqsim::METRES_PER_DEGREE * 0.7783801302908311;
constexpr double STEPS_PER_DEGREE = 1e6;  // the generator writes six decimals

// The double a reader gets from the six-decimal text: an integer over 10^6
// is the correctly rounded value of that decimal.
double on_grid(double degrees) { return std::round(degrees * STEPS_PER_DEGREE) / STEPS_PER_DEGREE; }

struct crossing {
    int64_t north = 0;  // blocks from the area's south-west corner
    int64_t east = 0;
};

}  // namespace

trip_generator::trip_generator(uint64_t seed, const generator_rules& rules) : seed_(seed), rules_(rules) {}

trip trip_generator::make(uint64_t n) const {
    portable_random random(seed_, n);
    const area_bounds& area = fleet_area();
    const double block_latitude = rules_.block_m / METRES_PER_DEGREE_LATITUDE;
    const double block_longitude = rules_.block_m / METRES_PER_DEGREE_LONGITUDE;
    const auto rows = static_cast<uint64_t>((area.north - area.south) / block_latitude) + 1;
    const auto columns = static_cast<uint64_t>((area.east - area.west) / block_longitude) + 1;

    const crossing from{static_cast<int64_t>(random.below(rows)), static_cast<int64_t>(random.below(columns))};
    const int64_t blocks = std::clamp(static_cast<int64_t>(std::llround(random.bell(rules_.blocks_mean, rules_.blocks_deviation))),
                                      rules_.blocks_min, rules_.blocks_max);
    const auto north_blocks = static_cast<int64_t>(random.below(static_cast<uint64_t>(blocks) + 1));
    // Away from the origin in a random direction, turned back at the area's edge.
    const auto heading_off = [&](int64_t start, int64_t length, uint64_t size) {
        const int64_t last = static_cast<int64_t>(size) - 1;
        int64_t end = random.chance(0.5) ? start + length : start - length;
        if (end < 0 || end > last) {
            end = 2 * start - end;
        }
        return std::clamp<int64_t>(end, 0, last);
    };
    crossing to{heading_off(from.north, north_blocks, rows), heading_off(from.east, blocks - north_blocks, columns)};
    if (to.north == from.north && to.east == from.east) {
        to.east = from.east > 0 ? from.east - 1 : from.east + 1;
    }

    const double cruise_m_s =
        std::clamp(random.bell(rules_.cruise_mean_m_s, rules_.cruise_deviation_m_s), rules_.cruise_min_m_s,
                   rules_.cruise_max_m_s);
    int64_t time_ms = rules_.first_start_ms +
                      static_cast<int64_t>(random.below(static_cast<uint64_t>(rules_.start_spread_ms / 1000))) * 1000;

    trip made;
    made.id = fmt::format("trip-{:06}", n);
    const auto record = [&](const crossing& at) {
        made.points.push_back({.time_ms = time_ms,
                               .latitude = on_grid(area.south + static_cast<double>(at.north) * block_latitude),
                               .longitude = on_grid(area.west + static_cast<double>(at.east) * block_longitude)});
    };

    crossing at = from;
    record(at);
    bool going_north = random.chance(0.5);
    while (at.north != to.north || at.east != to.east) {
        const bool north_left = at.north != to.north;
        const bool east_left = at.east != to.east;
        if (!north_left || !east_left) {
            going_north = north_left;
        } else if (!random.chance(rules_.keep_straight)) {
            going_north = !going_north;
        }
        if (going_north) {
            at.north += to.north > at.north ? 1 : -1;
        } else {
            at.east += to.east > at.east ? 1 : -1;
        }
        const double speed_m_s = cruise_m_s * random.uniform(1.0 - rules_.block_variation, 1.0 + rules_.block_variation);
        time_ms += static_cast<int64_t>(std::llround(rules_.block_m / speed_m_s * 1000.0));
        record(at);
        const bool arrived = at.north == to.north && at.east == to.east;
        if (!arrived && random.chance(rules_.pause_chance)) {
            const double wait_s =
                rules_.pause_min_s + (rules_.pause_max_s - rules_.pause_min_s) * random.uniform() * random.uniform();
            time_ms += static_cast<int64_t>(std::llround(wait_s * 1000.0));
            record(at);
        }
    }
    return made;
}

}  // namespace fleet
