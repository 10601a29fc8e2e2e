/*
 * Puts ride events into words, as a fixed name for each kind and as one line of text through fmt.
 * The formatter asks shows_display whether the event carries display lines and adds them in quotes
 * only then.
 */
#include "sim/record/ride_event.h"

namespace vqsim {

const char* event_kind_name(event_kind kind) {
    switch (kind) {
        case event_kind::display: return "display";
        case event_kind::lamps: return "lamps";
        case event_kind::zone_entry: return "zone-entry";
        case event_kind::zone_exit: return "zone-exit";
        case event_kind::press: return "press";
        case event_kind::lock: return "lock";
        case event_kind::unlock: return "unlock";
        case event_kind::refusal: return "refusal";
        case event_kind::alert: return "alert";
        case event_kind::fault: return "fault";
        case event_kind::finding: return "finding";
        case event_kind::display_overflow: return "display-overflow";
        case event_kind::expectation: return "expectation";
    }
    // Reached only by a value that matches no enumerator, such as a cast integer, so the caller
    // still gets a printable name.
    return "unknown";
}

bool ride_event::shows_display() const {
    return kind == event_kind::display || kind == event_kind::refusal || kind == event_kind::display_overflow;
}

}  // namespace vqsim

fmt::format_context::iterator fmt::formatter<vqsim::ride_event>::format(const vqsim::ride_event& event,
                                                                       fmt::format_context& context) const {
    if (!event.shows_display()) {
        return fmt::format_to(context.out(), "{}", event.text);
    }
    // The colon is left out when there is no text: a display change to Locked prints just
    // "Locked", with no stray separator before it.
    auto out = fmt::format_to(context.out(), "{}{}\"{}\"", event.text, event.text.empty() ? "" : ": ",
                              event.display_line1);
    if (!event.display_line2.empty()) {
        out = fmt::format_to(out, " \"{}\"", event.display_line2);
    }
    return out;
}
