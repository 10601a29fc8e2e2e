#include "sim/devices/throttle.h"

#include "sim/devices/analog_count.h"

namespace vqsim {

uint32_t throttle_input::count(double time_s) {
    const double nominal = held_count_ >= 0.0 ? held_count_ : counts_.at(time_s);
    for (const throttle_fault& fault : setup_.faults) {
        if (fault.window.contains(time_s)) {
            return fault.count;
        }
    }
    return analog_count(nominal);
}

}  // namespace vqsim
