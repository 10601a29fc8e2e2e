// The fuzzer's input format: fixed-size records, each holding for one or
// more control cycles, so every byte string is a valid ride, a mutation
// changes one thing of one stretch of the ride, and a few records reach full
// speed and hold it (500 cycles from rest) or park for weeks. Trailing bytes
// short of a whole record are ignored; a ride ends after MOST_CYCLES.
//
//   offset size  field (little-endian)
//    0      4    clock step: added, modulo 2^32, to the last cycle's opening
//                reading (the first cycle's to 0); so forwards, zero,
//                backwards and across the wrap are all one field
//    4      4    refusal clock step: a refusal's extra clock read returns the
//                cycle's opening reading plus this, modulo 2^32
//    8      1    button level, any of 0..255
//    9      4    throttle count, the full 32-bit range
//   13      4    battery count, the full 32-bit range
//   17     16    the position receiver's reply, any bits
//   33      1    repeats: the record holds for this many cycles more, each
//                one clock step after the one before
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/recording_host.h"

namespace vq_fuzz {

constexpr size_t CYCLE_RECORD_SIZE = 34;
// Enough to reach full speed, hold it and come back down several times.
constexpr size_t MOST_CYCLES = 2000;

std::vector<hostkit::cycle_input> decode_cycles(const uint8_t* data, size_t size);

// The record of `1 + repeats` cycles, each opening `clock_step` after the
// cycle before it; `input.clock_ms` is that of the first.
void append_cycles(std::vector<uint8_t>& records, uint32_t clock_step, const hostkit::cycle_input& input,
                   uint8_t repeats = 0);

}  // namespace vq_fuzz
