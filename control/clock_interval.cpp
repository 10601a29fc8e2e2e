#include "control/clock_interval.h"

namespace {
constexpr uint32_t HALF_PERIOD_MS = 0x80000000U;
}

bool elapsed_more_than(uint32_t now, uint32_t since, uint32_t interval_ms) {
    const uint32_t distance = now - since;  // modulo 2^32
    if (now >= since) {
        return distance > interval_ms;
    }
    const bool wrapped = distance < HALF_PERIOD_MS;
    return wrapped && distance > interval_ms;
}
