#include "fleet/trips/trip_generator.h"

#include <algorithm>
#include <cmath>

#include <fmt/core.h>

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

// Away from the origin in a random direction, turned back at the area's edge.
int64_t heading_off(portable_random& random, int64_t start, int64_t length, uint64_t size) {
    const int64_t last = static_cast<int64_t>(size) - 1;
    int64_t end = random.chance(0.5) ? start + length : start - length;
    if (end < 0 || end > last) {
        end = 2 * start - end;
    }
    return std::clamp<int64_t>(end, 0, last);
}

// Where a walk is, where it goes, how fast it rides and the time on its clock.
struct walk_state {
    crossing at;
    crossing to;
    double cruise_m_s = 0.0;
    int64_t time_ms = 0;
};

// North or east for the next block: the only way left, or by chance a turn.
bool next_heading(portable_random& random, const generator_rules& rules, const walk_state& walk, bool going_north) {
    const bool north_left = walk.at.north != walk.to.north;
    const bool east_left = walk.at.east != walk.to.east;
    if (!north_left || !east_left) {
        return north_left;
    }
    return random.chance(rules.keep_straight) ? going_north : !going_north;
}

void step_toward(crossing& at, const crossing& to, bool going_north) {
    if (going_north) {
        at.north += to.north > at.north ? 1 : -1;
    } else {
        at.east += to.east > at.east ? 1 : -1;
    }
}

// Block by block to the destination, now and then turning and pausing; each
// crossing reached (and each pause) is recorded.
template <class Record>
void walk_blocks(portable_random& random, const generator_rules& rules, walk_state& walk, Record record) {
    crossing& at = walk.at;
    const crossing& to = walk.to;
    bool going_north = random.chance(0.5);
    while (at.north != to.north || at.east != to.east) {
        going_north = next_heading(random, rules, walk, going_north);
        step_toward(at, to, going_north);
        const double speed_m_s = walk.cruise_m_s * random.uniform(1.0 - rules.block_variation, 1.0 + rules.block_variation);
        walk.time_ms += static_cast<int64_t>(std::llround(rules.block_m / speed_m_s * 1000.0));
        record(at);
        const bool arrived = at.north == to.north && at.east == to.east;
        if (!arrived && random.chance(rules.pause_chance)) {
            const double wait_s =
                rules.pause_min_s + (rules.pause_max_s - rules.pause_min_s) * random.uniform() * random.uniform();
            walk.time_ms += static_cast<int64_t>(std::llround(wait_s * 1000.0));
            record(at);
        }
    }
}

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
    crossing to{heading_off(random, from.north, north_blocks, rows),
                heading_off(random, from.east, blocks - north_blocks, columns)};
    if (to.north == from.north && to.east == from.east) {
        to.east = from.east > 0 ? from.east - 1 : from.east + 1;
    }

    const double cruise_m_s =
        std::clamp(random.bell(rules_.cruise_mean_m_s, rules_.cruise_deviation_m_s), rules_.cruise_min_m_s,
                   rules_.cruise_max_m_s);
    const int64_t start_ms = rules_.first_start_ms +
                             static_cast<int64_t>(random.below(static_cast<uint64_t>(rules_.start_spread_ms / 1000))) * 1000;

    walk_state walk{.at = from, .to = to, .cruise_m_s = cruise_m_s, .time_ms = start_ms};

    trip made;
    made.id = fmt::format("trip-{:06}", n);
    const auto record = [&](const crossing& at) {
        made.points.push_back({.time_ms = walk.time_ms,
                               .latitude = on_grid(area.south + static_cast<double>(at.north) * block_latitude),
                               .longitude = on_grid(area.west + static_cast<double>(at.east) * block_longitude)});
    };

    record(walk.at);
    walk_blocks(random, rules_, walk, record);
    return made;
}

}  // namespace fleet
