/*
 * Gives the result enums their fixed words, as string literals the caller need not free.
 */
#include "fleet/ride/trip_result.h"

namespace fleet {

const char* refusal_kind_name(refusal_kind kind) {
    switch (kind) {
        case refusal_kind::no_parking: return "no-parking";
        case refusal_kind::too_fast: return "too-fast";
        // Leaves the switch for the return below, so a value outside the enumerators reads "other"
        // too.
        case refusal_kind::other: break;
    }
    return "other";
}

const char* lock_result_name(lock_result result) {
    switch (result) {
        case lock_result::locked: return "locked";
        case lock_result::refused: return "refused";
        case lock_result::no_answer: return "no-answer";
        case lock_result::not_pressed: return "not-pressed";
    }
    // Reached only by a value that is no enumerator; with no default case, a compiler can warn
    // when a new one is not named here.
    return "?";
}

const char* controller_end_name(controller_end end) {
    switch (end) {
        case controller_end::ok: return "ok";
        case controller_end::crashed: return "crashed";
        case controller_end::hung: return "hung";
        case controller_end::host_error: return "host-error";
        case controller_end::unused_slot: return "unused-slot";
        case controller_end::returned: return "returned";
    }
    return "?";
}

}  // namespace fleet
