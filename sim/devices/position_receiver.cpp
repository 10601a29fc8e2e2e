#include "sim/devices/position_receiver.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "sim/record/ground_distance.h"

namespace vqsim {

// splitmix64: small, fast and the same on every platform.
uint64_t seeded_noise::next_bits() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Box-Muller, from two uniform numbers in (0, 1].
double seeded_noise::next_normal() {
    constexpr double SCALE = 1.0 / 9007199254740992.0;  // 2^-53
    const double u1 = (static_cast<double>(next_bits() >> 11) + 1.0) * SCALE;
    const double u2 = static_cast<double>(next_bits() >> 11) * SCALE;
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

position_receiver::position_receiver(const position_setup& setup) : setup_(setup) {
    noise_.reserve(setup.faults.size());
    for (const position_fault& fault : setup.faults) {
        noise_.emplace_back(fault.seed);
    }
}

position_receiver::bent_fix position_receiver::apply_faults(double time_s, const geo_point& truth) {
    bent_fix bent{.fix = truth};
    geo_point& fix = bent.fix;
    for (size_t i = 0; i < setup_.faults.size(); ++i) {
        const position_fault& fault = setup_.faults[i];
        if (!fault.window.contains(time_s)) {
            continue;
        }
        switch (fault.kind) {
            case position_fault_kind::not_a_number:
                fix = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
                break;
            case position_fault_kind::infinite:
                fix = {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
                break;
            case position_fault_kind::frozen: bent.frozen = true; break;
            case position_fault_kind::all_zero: bent.all_zero = true; break;
            case position_fault_kind::jump:
                fix.latitude += fault.offset.latitude;
                fix.longitude += fault.offset.longitude;
                break;
            case position_fault_kind::shift:
            case position_fault_kind::repeat: bent.slip = &fault; break;
            case position_fault_kind::noise: {
                const double north_m = noise_[i].next_normal() * fault.noise_m;
                const double east_m = noise_[i].next_normal() * fault.noise_m;
                fix.latitude += north_m / METRES_PER_DEGREE;
                fix.longitude += east_m / (METRES_PER_DEGREE * std::cos(fix.latitude * std::numbers::pi / 180.0));
                break;
            }
        }
    }
    return bent;
}

// The start of the next fault, or `time_s` while one is on.
double position_receiver::next_fault_s(double time_s) const {
    double next_s = FOREVER;
    for (const position_fault& fault : setup_.faults) {
        if (fault.window.contains(time_s)) {
            return time_s;
        }
        if (fault.window.from_s > time_s) {
            next_s = std::min(next_s, fault.window.from_s);
        }
    }
    return next_s;
}

const hostkit::position_reply& position_receiver::answer_afresh(double time_s, const geo_point& truth) {
    bent_fix bent = apply_faults(time_s, truth);
    if (bent.frozen) {
        // The receiver repeats the fix it gave when it froze.
        if (!frozen_held_) {
            frozen_ = answered_ ? reported_ : bent.fix;  // frozen from power-on: stuck at the first fix
            frozen_held_ = true;
        }
        bent.fix = frozen_;
    } else {
        frozen_held_ = false;
    }
    const geo_point& fix = bent.fix;
    const bool whole = !bent.all_zero && bent.slip == nullptr;
    // A vehicle at rest repeats its fix: then the bytes already hold it.
    const bool same_fix = reply_holds_fix_ && whole &&
                          std::bit_cast<uint64_t>(fix.latitude) == std::bit_cast<uint64_t>(reported_.latitude) &&
                          std::bit_cast<uint64_t>(fix.longitude) == std::bit_cast<uint64_t>(reported_.longitude);
    answered_ = true;
    reply_holds_fix_ = whole;
    quiet_until_s_ = whole ? next_fault_s(time_s) : -FOREVER;
    if (same_fix) {
        return reply_;
    }
    if (bent.all_zero) {
        reply_.fill(0);
    } else {
        reply_ = hostkit::encode_position(fix.latitude, fix.longitude);
    }
    if (bent.slip == nullptr) {
        reported_ = bent.all_zero ? geo_point{0.0, 0.0} : fix;
        sent_ = reply_;
        return reply_;
    }
    return slip_reply(*bent.slip);
}

// The fresh reply in reply_ goes out slipped: late by some bytes, or with one sent twice.
const hostkit::position_reply& position_receiver::slip_reply(const position_fault& slip) {
    const hostkit::position_reply fresh = reply_;
    const auto bytes = static_cast<size_t>(slip.kind == position_fault_kind::shift ? slip.bytes : slip.repeated_byte);
    if (slip.kind == position_fault_kind::shift) {
        // The reply comes `bytes` late: the tail of the one before fills the front.
        std::copy(sent_.end() - static_cast<std::ptrdiff_t>(bytes), sent_.end(), reply_.begin());
        std::copy(fresh.begin(), fresh.end() - static_cast<std::ptrdiff_t>(bytes),
                  reply_.begin() + static_cast<std::ptrdiff_t>(bytes));
    } else {
        // One byte goes out twice, pushing the rest back; the last is lost.
        std::copy(fresh.begin() + static_cast<std::ptrdiff_t>(bytes), fresh.end() - 1,
                  reply_.begin() + static_cast<std::ptrdiff_t>(bytes) + 1);
    }
    sent_ = fresh;
    reported_ = hostkit::decode_position(reply_);
    return reply_;
}

}  // namespace vqsim
