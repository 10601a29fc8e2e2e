/*
 * Turns a slot value into a string literal, which the caller must not free.
 */
#include "hostkit/host.h"

namespace hostkit {

const char* slot_name(host_slot slot) {
    switch (slot) {
        case host_slot::write_pin: return "write_pin";
        case host_slot::read_pin: return "read_pin";
        case host_slot::read_analog: return "read_analog";
        case host_slot::write_analog: return "write_analog";
        case host_slot::put_byte_a: return "put_byte_a";
        case host_slot::get_byte_b: return "get_byte_b";
        case host_slot::put_byte_b: return "put_byte_b";
        case host_slot::now_ms: return "now_ms";
        case host_slot::wait_ms: return "wait_ms";
        case host_slot::wait_short: return "wait_short";
        case host_slot::unused: return "unused";
    }
    // Reached only by a value that is no enumerator, such as a cast integer. Leaving out a default
    // case lets the compiler warn when a new enumerator has no name here.
    return "unknown";
}

}  // namespace hostkit
