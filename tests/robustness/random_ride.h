// The soak's ride: inputs drawn from a seeded generator that wander between
// riding, parking, every zone and faulty readings. The clock starts 100 000 s
// before its wrap and so crosses it.
#pragma once

#include <cstdint>
#include <limits>
#include <random>

#include "hostkit/recording_host.h"
#include "hostkit/vehicle_facts.h"
#include "ride.h"

namespace vq_test {

// One random ride: each input holds for a while and then changes, so the
// controller gets time to ramp, lock and refuse between the faults.
class random_ride {
public:
    explicit random_ride(uint64_t seed) : random_(seed) {}

    hostkit::cycle_input operator()(uint64_t /*cycle*/) {
        clock_ += clock_step();
        hostkit::cycle_input in;
        in.clock_ms = clock_;
        in.later_clock_ms = clock_ + below(4);
        if (chance(0.02)) {
            button_ = button_ != 0 ? 0 : static_cast<uint8_t>(1 + below(255));
        }
        in.button = button_;
        if (chance(0.005)) {
            throttle_ = chance(0.1) ? any32() : below(FULL_SCALE + 1);
        }
        in.throttle = throttle_;
        in.battery = chance(0.001) ? any32() : battery();
        if (chance(0.003)) {
            place_ = below(6);
        }
        in.position = position();
        return in;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }
    uint32_t below(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(random_); }
    uint32_t any32() { return static_cast<uint32_t>(random_()); }

    // Mostly 30 ms a cycle, so presses and holds run their course; now and
    // then standing still, set back, a long pause or any step at all.
    uint32_t clock_step() {
        const uint32_t kind = below(1000);
        if (kind < 950) {
            return 30;
        }
        if (kind < 970) {
            return 0;
        }
        if (kind < 980) {
            return 0U - below(5000);  // backwards
        }
        if (kind < 995) {
            return below(10000);
        }
        return any32();
    }

    // Full, draining below 90 percent in some 20 000 cycles, with noise, and
    // recharged about every million cycles.
    uint32_t battery() {
        if (chance(0.000001)) {
            battery_ = FULL_SCALE;
        } else if (chance(0.02) && battery_ > 0) {
            --battery_;
        }
        return battery_ + below(3);
    }

    hostkit::position_reply position() {
        switch (place_) {
            case 0: return hostkit::encode_position(OUTSIDE_LAT, OUTSIDE_LON);
            case 1: return hostkit::encode_position(NO_DRIVE_LAT, NO_DRIVE_LON);
            case 2: return hostkit::encode_position(NO_PARKING_LAT, NO_PARKING_LON);
            case 3: return hostkit::encode_position(REDUCED_LAT, REDUCED_LON);
            case 4: return hostkit::encode_position(std::numeric_limits<double>::quiet_NaN(), OUTSIDE_LON);
            default: {
                hostkit::position_reply garbage{};
                for (uint8_t& byte : garbage) {
                    byte = static_cast<uint8_t>(random_());
                }
                return garbage;
            }
        }
    }

    std::mt19937_64 random_;
    uint32_t clock_ = 0U - 100000000U;
    uint8_t button_ = 0;
    uint32_t throttle_ = 0;
    uint32_t battery_ = FULL_SCALE;
    uint32_t place_ = 0;
};

}  // namespace vq_test
