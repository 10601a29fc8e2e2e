/*
 * Gives the factor from a speed in the ride's unit to metres per second; whatever is not "km/h"
 * counts as miles per hour.
 */
#include "sim/scenario/scenario.h"

namespace vqsim {

double metres_per_second(const std::string& speed_unit) {
    constexpr double METRES_PER_MILE = 1609.344;
    return speed_unit == "km/h" ? 1000.0 / 3600.0 : METRES_PER_MILE / 3600.0;
}

}  // namespace vqsim
