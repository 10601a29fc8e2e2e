// Every 32-bit battery count's charge, formatted by the dashboard and by
// snprintf("%3.1f"): the proof behind the README's claim, too long for CI.
// scripts/prove-decimal-text builds and runs it.
//
// Usage: decimal_text_all_counts [THREADS]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include "support/printf_comparison.h"

int main(int argc, char** argv) {
    const unsigned threads = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : std::thread::hardware_concurrency();
    constexpr uint64_t COUNTS = uint64_t{1} << 32;
    const auto started = std::chrono::steady_clock::now();
    const std::string mismatch = vq_test::mismatch_among(COUNTS, vq_test::charge_of, threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!mismatch.empty()) {
        std::printf("MISMATCH: %s\n", mismatch.c_str());
        return 1;
    }
    std::printf("all %llu battery counts: the same text as snprintf(\"%%3.1f\"); %.0f s on %u threads\n",
                static_cast<unsigned long long>(COUNTS), seconds, threads);
    return 0;
}
