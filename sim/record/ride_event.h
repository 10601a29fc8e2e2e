// What happened during a ride, told as a rider would notice it.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/core.h>

namespace vqsim {

enum class event_kind {
    display,      // the rider-visible text changed
    lamps,        // a lamp changed
    zone_entry,   // the vehicle entered a zone
    zone_exit,
    press,        // the controller accepted a press of the button
    lock,         // the locked lamp came on
    unlock,
    refusal,      // a refusal text appeared
    alert,        // the alert line carried a complete text
    fault,        // a device fault began or ended
    finding,      // a safety monitor found a rule broken
    display_overflow,  // a line longer than the display
    expectation,  // an expectation was decided
};

const char* event_kind_name(event_kind kind);

struct ride_event {
    event_kind kind = event_kind::display;
    double time_s = 0.0;
    uint64_t cycle = 0;
    std::string text;            // what happened, in words; empty for a display change
    std::string display_line1;   // display, refusal and overflow: the two lines the display shows
    std::string display_line2;
    double latitude = 0.0;       // where the vehicle was
    double longitude = 0.0;
    // True for the kinds that carry the display's lines.
    [[nodiscard]] bool shows_display() const;
};

}  // namespace vqsim

// An event in one line of words: its text, then the display's lines quoted
// (`refused at speed 10.00 outside every zone: "Too fast to lock"`).
template <>
struct fmt::formatter<vqsim::ride_event> {
    constexpr auto parse(fmt::format_parse_context& context) { return context.begin(); }
    fmt::format_context::iterator format(const vqsim::ride_event& event, fmt::format_context& context) const;
};
