// Text helpers the report's parts share: HTML escaping and the way numbers,
// times and axis ticks are written.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vqsim::report {

// Text made safe inside HTML or SVG elements and attributes. Control
// characters, which a display line may hold, are shown as \xNN.
std::string escape(std::string_view text);

// "42.5 s", or "612.4 s (10:12)" once a minute has passed.
std::string duration_text(double seconds);

// Tick values of a time axis over [0, end_s], about `wanted` of them, and how to label them.
struct time_axis {
    std::vector<double> ticks;
    bool clock_labels = false;  // m:ss or h:mm:ss instead of seconds
    [[nodiscard]] std::string label(double seconds) const;
    [[nodiscard]] std::string title() const;
};
time_axis make_time_axis(double end_s, int wanted);

// A round step (1, 2 or 5 times a power of ten) that cuts `range` into about `wanted` parts.
double nice_step(double range, int wanted);

}  // namespace vqsim::report
