#include "devices/decimal_text.h"

#include <cstring>

namespace {

constexpr uint64_t DECIMAL_BASE = 10;
constexpr uint32_t FRACTION_BITS = 52;
constexpr uint64_t FRACTION_MASK = (uint64_t{1} << FRACTION_BITS) - 1;
constexpr uint64_t IMPLICIT_BIT = uint64_t{1} << FRACTION_BITS;
constexpr uint32_t EXPONENT_BIAS_AND_FRACTION = 1075;  // value = mantissa * 2^(exponent - 1075)
// Ten times a 53-bit mantissa is below 2^57, so from this shift on it is below a half.
constexpr uint32_t SHIFT_BELOW_HALF = 58;

// round(value * 10), ties to even, from the exact binary value. The value is
// mantissa * 2^-shift with shift >= 1 in the range format_tenths_before takes, and
// ten times the mantissa fits 64 bits, so the product and its rounding are exact.
uint64_t rounded_tenths(double value) {
    uint64_t bits = 0;
    memcpy(&bits, &value, sizeof bits);
    const auto exponent = static_cast<uint32_t>(bits >> FRACTION_BITS);
    const uint64_t fraction = bits & FRACTION_MASK;
    const uint64_t mantissa = exponent == 0 ? fraction : (fraction | IMPLICIT_BIT);
    const uint32_t shift = EXPONENT_BIAS_AND_FRACTION - (exponent == 0 ? 1 : exponent);
    if (shift >= SHIFT_BELOW_HALF) {
        return 0;
    }
    const uint64_t scaled = mantissa * DECIMAL_BASE;
    const uint64_t tenths = scaled >> shift;
    const uint64_t rest = scaled & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    const bool round_up = rest > half || (rest == half && (tenths & 1U) != 0);
    return round_up ? tenths + 1 : tenths;
}

}  // namespace

char* format_tenths_before(char* end, double value) {
    uint64_t tenths = rounded_tenths(value);
    char* start = end;
    *--start = static_cast<char>('0' + tenths % DECIMAL_BASE);
    *--start = '.';
    tenths /= DECIMAL_BASE;
    do {
        *--start = static_cast<char>('0' + tenths % DECIMAL_BASE);
        tenths /= DECIMAL_BASE;
    } while (tenths != 0);
    return start;
}
