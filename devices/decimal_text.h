// Numbers as the dashboard writes them, without the C library's formatting:
// the bytes of snprintf's "%3.1f" in the C locale, whatever locale, rounding
// mode or traps the host has set.
#ifndef VQ_DECIMAL_TEXT_H
#define VQ_DECIMAL_TEXT_H

#include <cstdint>

// Longest text format_tenths_before writes: 16 digits, the point and one decimal.
constexpr uint32_t TENTHS_TEXT_MAX = 18;

// Writes `value` with one decimal so that the text ends just before `end`
// (no terminator), and returns where it begins. The decimal is the exact
// binary value rounded to the nearest tenth, ties to even, as printf rounds
// it. For 0 <= value < 2^52, which holds every speed and charge: at least
// three characters, so "%3.1f"'s width adds none.
char* format_tenths_before(char* end, double value);

#endif
