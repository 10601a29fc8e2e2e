// Time as the lock rules see it. The host's clock counts milliseconds that
// wrap at 2^32; the controller follows it from cycle to cycle into a count of
// its own that never wraps, so the button's 200 ms and the message's 2000 ms
// hold after any idle time and across any number of wraps.
#ifndef VQ_RIDE_CLOCK_H
#define VQ_RIDE_CLOCK_H

#include <cstdint>

// Milliseconds on the controller's own clock, which does not wrap.
using ride_ms = uint64_t;

// The ride clock for `reading`, the host clock read at the start of a cycle.
// The first reading is taken as it is (a clock that starts high is that far
// past the start value 0 of the last press); each later one moves the ride
// clock by its distance from the reading before, forwards when it lies less
// than half the host clock's period after it, backwards otherwise.
ride_ms advance_ride_clock(uint32_t reading);

// The ride clock for `reading`, read later in the cycle than the opening
// reading: after it by their distance modulo 2^32 when that is less than half
// the period, else at the opening reading itself; never before it.
ride_ms ride_clock_of_later_reading(uint32_t reading);

// True when more than `interval_ms` has passed from `since` to `now`; a
// `since` after `now` has not passed.
bool elapsed_since(ride_ms now, ride_ms since, uint32_t interval_ms);

#endif
