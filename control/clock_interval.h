// The one interval test of the controller, used for the lock button and the
// refusal message. Clock readings are milliseconds that wrap at 2^32.
#ifndef VQ_CLOCK_INTERVAL_H
#define VQ_CLOCK_INTERVAL_H

#include <cstdint>

// True when `now` lies strictly more than `interval_ms` after `since`.
//
// A `since` after `now` counts as not elapsed (a clock read later in the same
// cycle). Only when `since` lies more than half the clock's period after `now`
// is the clock taken to have wrapped in between, and the distance is measured
// across the wrap, so nothing waits 49 days for the clock to come round.
bool elapsed_more_than(uint32_t now, uint32_t since, uint32_t interval_ms);

#endif
