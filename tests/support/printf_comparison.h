// The dashboard's number formatting compared with snprintf("%3.1f") in the C
// locale, value by value, over a few threads: for the proof test and for the
// run over every battery count (scripts/prove-decimal-text).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/decimal_text.h"

namespace vq_test {

// A battery count's charge, as the cycle computes it.
inline double charge_of(uint64_t count) { return static_cast<double>(count) / 4095.0 * 100.0; }

inline std::string our_text(double value) {
    char text[TENTHS_TEXT_MAX];
    char* start = format_tenths_before(text + TENTHS_TEXT_MAX, value);
    return std::string(start, text + TENTHS_TEXT_MAX);
}

inline std::string printf_text(double value) {
    char text[64];
    const int length = snprintf(text, sizeof text, "%3.1f", value);
    return {text, static_cast<size_t>(length)};
}

inline bool same_as_printf(double value) {
    char ours[TENTHS_TEXT_MAX];
    const char* start = format_tenths_before(ours + TENTHS_TEXT_MAX, value);
    const auto length = static_cast<size_t>(ours + TENTHS_TEXT_MAX - start);
    char theirs[64];
    return static_cast<size_t>(snprintf(theirs, sizeof theirs, "%3.1f", value)) == length &&
           memcmp(start, theirs, length) == 0;
}

// Checks value_of(i) for every i in [0, n), split over `threads`; returns the
// first mismatch found (case, exact value, both texts), or "".
inline std::string mismatch_among(uint64_t n, const std::function<double(uint64_t)>& value_of,
                                  unsigned threads = 4) {
    std::vector<std::string> found(threads);
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (uint64_t i = t; i < n && found[t].empty(); i += threads) {
                const double value = value_of(i);
                if (!same_as_printf(value)) {
                    char exact[64];
                    snprintf(exact, sizeof exact, "%a", value);
                    found[t] = "case " + std::to_string(i) + ", value " + exact + ": " + our_text(value) +
                               " where printf gives " + printf_text(value);
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const std::string& f : found) {
        if (!f.empty()) {
            return f;
        }
    }
    return "";
}

}  // namespace vq_test
