// libFuzzer target: each input is a ride of whole cycle records, played from
// a fresh controller state through the checking host. Any broken rule, crash
// or hang aborts with the cycle and the reason; the sanitizers catch the rest.
//
// The controller library is loaded once, before fuzzing starts, and restored
// to its initial data before every input: its coverage counters stay where
// libFuzzer registered them, and every input still starts as on a fresh load.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/cycle_records.h"
#include "hostkit/checking_host.h"
#include "hostkit/controller_library.h"

namespace {

std::unique_ptr<hostkit::controller_library> instance;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    instance = std::make_unique<hostkit::controller_library>(hostkit::default_library_path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<hostkit::cycle_input> cycles = vq_fuzz::decode_cycles(data, size);
    if (cycles.empty()) {
        return -1;  // not a ride: keep it out of the corpus
    }
    hostkit::checking_host host([&cycles](uint64_t number) { return cycles[number - 1]; });
    hostkit::run_options options;
    options.instance = instance.get();
    if (const auto fault = hostkit::run_checked(host, cycles.size(), options)) {
        std::fprintf(stderr, "vq fuzz: %s\n", fault->c_str());
        std::abort();
    }
    return 0;
}
