// The JSONL trace sits on the hot path of every host call: once started it
// writes without touching the heap. operator new is counted for the whole
// test program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "sim/tests/outputs/output_test_support.h"
#include "sim/outputs/outputs.h"

namespace {
size_t allocations = 0;
}  // namespace

void* operator new(size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t /*size*/) noexcept { std::free(memory); }

namespace {

class JsonlAllocation : public vqsim_test::output_test {};

TEST_F(JsonlAllocation, WritingCallsAllocatesNothing) {
    auto trace = vqsim::make_jsonl_trace(file("t.jsonl"));
    trace->on_start({});
    const size_t before = allocations;
    // Enough calls to fill and write out the buffer many times.
    for (uint64_t i = 0; i < 200000; ++i) {
        const auto slot = static_cast<hostkit::host_slot>(i % 10);
        trace->on_call({slot, 0, 1, static_cast<uint32_t>(i), static_cast<uint32_t>(i * 7), i / 20},
                       static_cast<double>(i) * 0.0015);
    }
    EXPECT_EQ(allocations - before, 0U);
    trace->on_finish({});
}

}  // namespace
