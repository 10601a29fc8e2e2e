// The fuzzer's input format: one fixed-size record per control cycle, so
// every byte string is a valid ride and a mutation changes one thing of one
// cycle. Trailing bytes short of a whole record are ignored.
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
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hostkit/recording_host.h"

namespace vq_fuzz {

constexpr size_t CYCLE_RECORD_SIZE = 33;

std::vector<hostkit::cycle_input> decode_cycles(const uint8_t* data, size_t size);

// The record of one cycle, whose opening clock reading is `clock_step` after
// the cycle before it.
void append_cycle(std::vector<uint8_t>& records, uint32_t clock_step, const hostkit::cycle_input& input);

}  // namespace vq_fuzz
