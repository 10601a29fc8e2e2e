// Ten million cycles in one controller instance, the inputs drawn from a
// seeded generator, every cycle checked by the checking host. The inputs
// wander between riding, parking, every zone and faulty readings, so the
// run crosses every rule many times; the clock starts 100 000 s before its
// wrap and so crosses it too.
//
// VQ_SOAK_CYCLES and VQ_SOAK_SEED override the length and the seed; the time
// taken and the rate are printed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <random>

#include "hostkit/checking_host.h"
#include "ride.h"

namespace {

using namespace vq_test;
using hostkit::cycle_input;

uint64_t from_environment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// One random ride: each input holds for a while and then changes, so the
// controller gets time to ramp, lock and refuse between the faults.
class random_ride {
public:
    explicit random_ride(uint64_t seed) : random_(seed) {}

    cycle_input operator()(uint64_t /*cycle*/) {
        clock_ += clock_step();
        cycle_input in;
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

    uint32_t clock_step() {
        const uint32_t kind = below(100);
        if (kind < 90) {
            return 30;
        }
        if (kind < 94) {
            return 0;
        }
        if (kind < 97) {
            return 0U - below(5000);  // backwards
        }
        if (kind < 99) {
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

TEST(Soak, TenMillionRandomCyclesInOneInstanceKeepEveryRule) {
    const uint64_t cycles = from_environment("VQ_SOAK_CYCLES", 10'000'000);
    const uint64_t seed = from_environment("VQ_SOAK_SEED", 1);
    hostkit::checking_host host(random_ride{seed});
    // What the ride went through, so the figures show it crossed every rule.
    uint64_t lock_changes = 0;
    uint64_t refusals = 0;
    uint64_t alerts = 0;
    uint64_t full_speed = 0;
    uint64_t in_zone[4] = {};
    bool locked = true;
    host.on_cycle([&](const hostkit::cycle_report& r) {
        lock_changes += r.locked != locked ? 1 : 0;
        locked = r.locked;
        refusals += r.refusal_posted ? 1 : 0;
        alerts += r.alert_sent ? 1 : 0;
        full_speed += r.motor == FULL_SCALE ? 1 : 0;
        ++in_zone[hostkit::zone_index(r.zone)];
    });
    const auto started = std::chrono::steady_clock::now();
    const auto fault = hostkit::run_checked(host, cycles);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    EXPECT_FALSE(fault) << "seed " << seed << ": " << *fault;
    std::printf("soak: %llu cycles, seed %llu, %.1f s, %.0f cycles/s\n",
                static_cast<unsigned long long>(host.cycles_checked()), static_cast<unsigned long long>(seed),
                took.count(), static_cast<double>(host.cycles_checked()) / took.count());
    std::printf("soak: %llu lock changes, %llu refusals, %llu alerts, %llu cycles at full speed; "
                "cycles per zone 0..3: %llu %llu %llu %llu\n",
                static_cast<unsigned long long>(lock_changes), static_cast<unsigned long long>(refusals),
                static_cast<unsigned long long>(alerts), static_cast<unsigned long long>(full_speed),
                static_cast<unsigned long long>(in_zone[0]), static_cast<unsigned long long>(in_zone[1]),
                static_cast<unsigned long long>(in_zone[2]), static_cast<unsigned long long>(in_zone[3]));
}

}  // namespace
