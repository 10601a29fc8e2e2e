/*
 * Counts the expectation results afresh on each call, so the totals follow the list; failed is the
 * remainder, so no result may be both passed and undecided.
 */
#include "sim/record/ride_summary.h"

namespace vqsim {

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

int ride_summary::failed() const { return static_cast<int>(expectations.size()) - passed() - undecided(); }

}  // namespace vqsim
