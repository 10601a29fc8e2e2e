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

#include "hostkit/checking_host.h"
#include "random_ride.h"
#include "ride.h"

namespace {

using namespace vq_test;
using hostkit::cycle_input;

uint64_t from_environment(const char* name, uint64_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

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
