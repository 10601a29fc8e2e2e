/*
 * Compares wrapping 32-bit clock readings by their unsigned distance.
 */
#include "control/clock_interval.h"

namespace {
constexpr uint32_t HALF_PERIOD_MS = 0x80000000U;
}

bool elapsed_since_reading(uint32_t now, uint32_t reading, uint32_t interval_ms) {
    const uint32_t distance = now - reading;  // modulo 2^32
    return distance < HALF_PERIOD_MS && distance > interval_ms;
}

bool elapsed_since(uint32_t now, uint32_t since, uint32_t interval_ms) {
    // Across the wrap, since 0xFFFFFFF0 and now 5 lie 21 ms apart.
    if (now >= since) {
        return now - since > interval_ms;
    }
    return elapsed_since_reading(now, since, interval_ms);
}
