// The end-of-ride table: distance, time and top speed in each zone,
// refusals, lock changes, the alert and every expectation's verdict.
#pragma once

#include <cstdio>

#include "sim/record/ride_observer.h"

namespace vqsim {

void print_summary(std::FILE* out, const ride_summary& summary);

}  // namespace vqsim
