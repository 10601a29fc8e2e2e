// libFuzzer target: each input is a ride of cycle records, played from
// a fresh controller state through the checking host. Any broken rule, crash
// or hang aborts with the cycle and the reason; the sanitizers catch the rest.
//
// The controller library is loaded once, before fuzzing starts, and restored
// to its initial data before every input: its coverage counters stay where
// libFuzzer registered them, and every input still starts as on a fresh load.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/cycle_records.h"
#include "hostkit/checking_host.h"
#include "hostkit/controller_library.h"
#include "hostkit/vehicle_facts.h"

namespace {

std::unique_ptr<hostkit::controller_library> instance;

// How far the rides went, printed as the fuzzer exits.
struct reach {
    uint32_t highest_motor = 0;
    uint64_t cycles_at_full_speed = 0;
    uint64_t cycles = 0;
} reached;

void print_reach() {
    if (reached.cycles == 0) {
        return;  // a -fork parent, whose workers ride and print their own
    }
    (void)std::fprintf(stderr, "vq fuzz reach: %llu cycles, highest motor value %u (speed %.2f), %llu cycles at full speed\n",
                       static_cast<unsigned long long>(reached.cycles), reached.highest_motor,
                       hostkit::motor_speed(reached.highest_motor),
                       static_cast<unsigned long long>(reached.cycles_at_full_speed));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    instance = std::make_unique<hostkit::controller_library>(hostkit::default_library_path());
    (void)std::atexit(print_reach);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<hostkit::cycle_input> cycles = vq_fuzz::decode_cycles(data, size);
    if (cycles.empty()) {
        return -1;  // not a ride: keep it out of the corpus
    }
    hostkit::checking_host host([&cycles](uint64_t number) { return cycles[number - 1]; });
    host.on_cycle([](const hostkit::cycle_report& r) {
        ++reached.cycles;
        reached.highest_motor = std::max(reached.highest_motor, r.motor);
        reached.cycles_at_full_speed += r.motor == hostkit::FULL_SCALE ? 1 : 0;
    });
    hostkit::run_options options;
    options.instance = instance.get();
    if (const auto fault = hostkit::run_checked(host, cycles.size(), options)) {
        (void)std::fprintf(stderr, "vq fuzz: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}
