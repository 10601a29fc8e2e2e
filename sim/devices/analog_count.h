// An analog reading as the input presents it: the nearest whole count,
// from 0 up to what a 32-bit result can carry.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vqsim {

inline uint32_t analog_count(double value) {
    return static_cast<uint32_t>(std::clamp(std::round(value), 0.0, static_cast<double>(UINT32_MAX)));
}

}  // namespace vqsim
