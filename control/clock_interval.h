// The interval tests of the controller, for the lock button and the refusal
// message. Clock readings are milliseconds that wrap at 2^32.
#ifndef VQ_CLOCK_INTERVAL_H
#define VQ_CLOCK_INTERVAL_H

#include <cstdint>

// True when more than `interval_ms` has passed from `reading` to `now`, for a
// `reading` the controller took itself while cycling (the refusal's stamp).
// Two such readings lie within half the clock's period of each other, so the
// distance is taken modulo 2^32: a reading after `now`, even across the wrap
// (the stamp taken later in this very cycle), has not elapsed.
bool elapsed_since_reading(uint32_t now, uint32_t reading, uint32_t interval_ms);

// The same for a stored time that may still be its start value 0, not a
// reading (no press yet). A `since` at or before `now` is measured plainly, so
// a clock that starts high accepts the first press. A `since` after `now` has
// not elapsed, unless it lies more than half the period ahead: then the clock
// wrapped in between and the distance is measured across the wrap.
bool elapsed_since(uint32_t now, uint32_t since, uint32_t interval_ms);

#endif
