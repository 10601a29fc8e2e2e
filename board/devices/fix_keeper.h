// What the controller gets when it asks for a fix, whichever receiver stands
// behind it: the latest fix while it is fresh; once it is lost (too old, or
// the receiver says it has none) the last good fix for a set hold time; after
// that NaN, which the controller classifies as no zone. Fed by the receiver
// (on its own thread, for gpsd), asked by the controller's thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace vqboard {

enum class fix_kind : uint8_t { fresh, held, none };

struct fix_answer {
    double latitude = 0.0;
    double longitude = 0.0;
    fix_kind kind = fix_kind::none;
};

class fix_keeper {
public:
    fix_keeper(uint32_t max_age_ms, uint32_t hold_ms) : max_age_ms_(max_age_ms), hold_ms_(hold_ms) {}

    // Times are CLOCK_MONOTONIC milliseconds (board_clock::monotonic_ms).
    void got_fix(double latitude, double longitude, int64_t at_ms);
    void lost_fix(int64_t at_ms);
    [[nodiscard]] fix_answer answer(int64_t now_ms) const;

private:
    uint32_t max_age_ms_;
    uint32_t hold_ms_;
    mutable std::mutex mutex_;
    std::optional<fix_answer> good_;  // the last good fix
    int64_t good_at_ms_ = 0;
    std::optional<int64_t> lost_at_ms_;  // the receiver said it had none, after good_
};

}  // namespace vqboard
