/*
 * Judges the fix by its age at the moment of asking, so a receiver that falls silent needs no
 * timer to be noticed.
 */
#include "board/devices/fix_keeper.h"

#include <algorithm>
#include <limits>

namespace vqboard {

void fix_keeper::got_fix(double latitude, double longitude, int64_t at_ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    good_ = fix_answer{latitude, longitude, fix_kind::fresh};
    good_at_ms_ = at_ms;
    lost_at_ms_.reset();
}

void fix_keeper::lost_fix(int64_t at_ms) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the first report counts; repeated ones would otherwise keep extending the hold.
    if (!lost_at_ms_) {
        lost_at_ms_ = at_ms;
    }
}

fix_answer fix_keeper::answer(int64_t now_ms) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();
    if (!good_) {
        return {NOT_A_NUMBER, NOT_A_NUMBER, fix_kind::none};
    }
    // With max age 1500 and hold 3000, a fix at 10000 is fresh to 11500 and held to 14500. A loss
    // reported at 10400 shortens that to 10400 and 13400.
    int64_t lost_since = good_at_ms_ + max_age_ms_;
    if (lost_at_ms_) {
        lost_since = std::min(lost_since, *lost_at_ms_);
    }
    if (now_ms <= lost_since) {
        return *good_;
    }
    if (now_ms - lost_since <= hold_ms_) {
        return {good_->latitude, good_->longitude, fix_kind::held};
    }
    return {NOT_A_NUMBER, NOT_A_NUMBER, fix_kind::none};
}

}  // namespace vqboard
