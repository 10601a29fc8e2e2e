/*
 * Names the event kinds for output and counts a summary's verdicts by outcome.
 */
#include "sim/ride_record.h"

namespace vqsim {

const char* event_kind_name(event_kind kind) {
    // Without a default, a compiler that checks enum switches can point out a new kind with no
    // name; "unknown" is left for values outside the enum.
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
        case event_kind::display_overflow: return "display-overflow";
        case event_kind::expectation: return "expectation";
    }
    return "unknown";
}

int ride_summary::passed() const {
    int count = 0;
    for (const expectation_result& result : expectations) {
        count += result.passed ? 1 : 0;
    }
    return count;
}

int ride_summary::undecided() const {
    int count = 0;
    for (const expectation_result& result : expectations) {
        count += result.undecided ? 1 : 0;
    }
    return count;
}

// The remainder, which holds as long as no result is both passed and undecided: 10 results with 6
// passed and 1 undecided give 3 failed.
int ride_summary::failed() const { return static_cast<int>(expectations.size()) - passed() - undecided(); }

}  // namespace vqsim
