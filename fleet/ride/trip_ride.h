// Rides one recorded trip through a controller instance on the simulator's
// devices and vehicle, with a trip_rider at the controls, and gathers the
// trip's result. The instance is restored to its state right after load
// before the ride, so every trip meets a controller as fresh as a new load.
#pragma once

#include <cstdint>

#include "fleet/ride/trip_result.h"
#include "fleet/trips/trip.h"
#include "hostkit/controller_library.h"

namespace fleet {

struct trip_ride_options {
    // Standard deviation of the position receiver's error, in metres; 0: exact
    // fixes. The noise of trip N is seeded by N, so rides repeat exactly.
    double fix_noise_m = 0.0;
};

trip_result ride_trip(const trip& recorded, uint64_t index, hostkit::controller_library& instance,
                      const trip_ride_options& options = {});

}  // namespace fleet
