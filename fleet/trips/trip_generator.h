// Made-up but plausible trips around the zones, for tests, demos and
// benchmarks. Streets form a grid of 100 m blocks over the fleet area; a
// trip runs from one crossing to another along the streets, turning now and
// then. Each rider keeps a cruising speed of their own (about 4 m/s, varied
// block by block) and now and then waits at a crossing. The same seed gives
// the same trips, byte for byte, on any build.
#pragma once

#include <cstdint>

#include "fleet/trips/trip.h"

namespace fleet {

struct generator_rules {
    double block_m = 100.0;
    double blocks_mean = 14.0;               // streets between origin and destination, drawn per trip
    double blocks_deviation = 6.0;
    int64_t blocks_min = 3, blocks_max = 40;
    double cruise_mean_m_s = 4.0;            // the rider's own speed, drawn once per trip
    double cruise_deviation_m_s = 0.9;
    double cruise_min_m_s = 1.8, cruise_max_m_s = 7.0;
    double block_variation = 0.15;           // each block at the cruise speed times 1 +- this
    double keep_straight = 0.75;             // chance of going on straight at a crossing
    double pause_chance = 0.12;              // chance of waiting at a crossing
    double pause_min_s = 4.0, pause_max_s = 50.0;  // skewed towards short waits
    int64_t first_start_ms = 1780293600000;  // 2026-06-01T06:00:00Z
    int64_t start_spread_ms = int64_t{16} * 3600 * 1000;
};

class trip_generator {
public:
    explicit trip_generator(uint64_t seed, const generator_rules& rules = {});
    // Trip number `n` (from 1) of this seed.
    [[nodiscard]] trip make(uint64_t n) const;

private:
    uint64_t seed_;
    generator_rules rules_;
};

}  // namespace fleet
