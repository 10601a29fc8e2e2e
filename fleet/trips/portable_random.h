// Random numbers that are the same on every build: the engine's output is
// fixed by the standard, and the distributions are written here with plain
// arithmetic (the standard library's distributions differ between
// implementations, and libm's transcendentals may differ in the last bit).
#pragma once

#include <cstdint>
#include <random>

namespace fleet {

class portable_random {
public:
    // One stream per (seed, stream): trip N of a seed never depends on trip N-1.
    portable_random(uint64_t seed, uint64_t stream) : engine_(seeded_engine(seed, stream)) {}

    // In [0, 1), with 53 random bits.
    double uniform() { return static_cast<double>(engine_() >> 11) * 0x1.0p-53; }
    double uniform(double from, double to) { return from + (to - from) * uniform(); }
    // In [0, count); the bias of the remainder is below 2^-40 for any count used here.
    uint64_t below(uint64_t count) { return engine_() % count; }
    bool chance(double probability) { return uniform() < probability; }
    // Near-normal: the sum of twelve uniforms, mean 6 and variance 1.
    double bell(double mean, double deviation) {
        double sum = 0.0;
        for (int i = 0; i < 12; ++i) {
            sum += uniform();
        }
        return mean + (sum - 6.0) * deviation;
    }

private:
    static std::mt19937_64 seeded_engine(uint64_t seed, uint64_t stream) {
        std::seed_seq sequence{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32),
                               static_cast<uint32_t>(stream), static_cast<uint32_t>(stream >> 32)};
        return std::mt19937_64(sequence);
    }

    std::mt19937_64 engine_;
};

}  // namespace fleet
