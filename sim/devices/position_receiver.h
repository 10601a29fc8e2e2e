// The position receiver: answers each request with the 16-byte record of a
// fix (two little-endian doubles), the true position unless a fault bends it.
#pragma once

#include <bit>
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
    // Before the next fault begins, a vehicle where the last reply put it
    // is sent the same bytes again without looking at the faults.
    const hostkit::position_reply& answer(double time_s, const geo_point& truth) {
        if (repeats_at(time_s, truth)) {
            return reply_;
        }
        return answer_afresh(time_s, truth);
    }
    // The reply to such a request is the last one, unchanged.
    [[nodiscard]] bool repeats_at(double time_s, const geo_point& truth) const {
        return time_s < quiet_until_s_ &&
               std::bit_cast<uint64_t>(truth.latitude) == std::bit_cast<uint64_t>(reported_.latitude) &&
               std::bit_cast<uint64_t>(truth.longitude) == std::bit_cast<uint64_t>(reported_.longitude);
    }
    // The fault windows have changed: the next reply is worked out afresh.
    void forget_steady() { quiet_until_s_ = -FOREVER; }
    // The fix the last reply carried.
    [[nodiscard]] const geo_point& reported() const { return reported_; }

private:
    const hostkit::position_reply& answer_afresh(double time_s, const geo_point& truth);
    // What the faults on at `time_s` make of the true fix.
    struct bent_fix {
        geo_point fix;
        bool frozen = false;
        bool all_zero = false;
        const position_fault* slip = nullptr;  // a fault in the bytes themselves
    };
    bent_fix apply_faults(double time_s, const geo_point& truth);
    const hostkit::position_reply& slip_reply(const position_fault& slip);
    [[nodiscard]] double next_fault_s(double time_s) const;

    const position_setup& setup_;
    std::vector<seeded_noise> noise_;  // one per fault, used by noise faults
    geo_point reported_{};
    geo_point frozen_{};
    bool frozen_held_ = false;         // a frozen fault is holding `frozen_`
    bool answered_ = false;            // a reply has gone out
    bool reply_holds_fix_ = false;     // reply_ and sent_ encode reported_, untouched by any fault
    hostkit::position_reply reply_{};
    hostkit::position_reply sent_{};   // the last reply as the receiver meant it, before any slip
    // No fault is on before then, and reply_ encodes reported_, untouched.
    double quiet_until_s_ = -FOREVER;
};

}  // namespace vqsim
