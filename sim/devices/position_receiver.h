// The position receiver: answers each request with the 16-byte record of a
// fix (two little-endian doubles), the true position unless a fault bends it.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scenario/scenario.h"

namespace vqsim {

// A reproducible source of normally distributed numbers.
class seeded_noise {
public:
    explicit seeded_noise(uint64_t seed) : state_(seed) {}
    double next_normal();

private:
    uint64_t next_bits();
    uint64_t state_;
};

class position_receiver {
public:
    explicit position_receiver(const position_setup& setup);

    // The reply to a request made at `time_s` with the vehicle at `truth`.
    const hostkit::position_reply& answer(double time_s, const geo_point& truth);
    // The fix the last reply carried.
    [[nodiscard]] const geo_point& reported() const { return reported_; }

private:
    const position_setup& setup_;
    std::vector<seeded_noise> noise_;  // one per fault, used by noise faults
    geo_point reported_{};
    geo_point frozen_{};
    bool frozen_held_ = false;         // a frozen fault is holding `frozen_`
    bool answered_ = false;            // a reply has gone out
    bool reply_holds_fix_ = false;     // reply_ and sent_ encode reported_, untouched by any fault
    hostkit::position_reply reply_{};
    hostkit::position_reply sent_{};   // the last reply as the receiver meant it, before any slip
};

}  // namespace vqsim
