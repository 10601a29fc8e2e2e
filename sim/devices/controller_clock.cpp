/*
 * Passes the true reading through the faults in list order, each bending what the one before it
 * gave, so a stall listed after a jump freezes the jumped reading.
 */
#include "sim/devices/controller_clock.h"

namespace vqsim {

controller_clock::controller_clock(const clock_setup& setup) : setup_(setup), held_(setup.faults.size()) {}

uint32_t controller_clock::reading(uint32_t true_ms, double time_s) {
    uint32_t reading = true_ms;
    for (size_t i = 0; i < setup_.faults.size(); ++i) {
        const clock_fault& fault = setup_.faults[i];
        if (!fault.window.contains(time_s)) {
            held_[i].reset();
            continue;
        }
        if (fault.kind == clock_fault_kind::jump) {
            // A jump of -5 on a reading of 3 gives 4294967294.
            reading += static_cast<uint32_t>(fault.jump_ms);  // modulo 2^32, as the clock wraps
        } else {
            if (!held_[i]) {
                held_[i] = reading;
            }
            reading = *held_[i];
        }
    }
    return reading;
}

}  // namespace vqsim
