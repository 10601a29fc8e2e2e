// The controller never touches the heap while it runs. The allocator is
// interposed for the whole test program and counts the calls made on the
// controller's thread outside host calls.
#include <gtest/gtest.h>

#include "tests/support/heap_counter.h"

#include <cstddef>
#include <cstdlib>

#include "hostkit/controller_run.h"
#include "hostkit/null_host.h"

namespace {

// What the controller's thread had counted when the run stopped.
size_t heap_calls_seen = 0;

// Counts only between host calls: from the return of one to the next.
class counting_host final : public hostkit::null_host {
public:
    using null_host::null_host;

private:
    template <class Call>
    auto between(Call call) {
        heap_counter::counting = false;
        if (stop_requested()) {
            heap_calls_seen = heap_counter::calls;
        }
        struct resume {
            const counting_host* self;
            ~resume() {
                heap_counter::counting = !self->stop_requested();
                if (!heap_counter::counting) {
                    heap_calls_seen = heap_counter::calls;
                }
            }
        } guard{this};
        return call();
    }

public:
    void write_pin(int32_t p, int32_t q, uint8_t l) override { between([&] { null_host::write_pin(p, q, l); }); }
    uint8_t read_pin(int32_t p, int32_t q) override { return between([&] { return null_host::read_pin(p, q); }); }
    uint32_t read_analog(int32_t, int32_t c) override {
        // A battery that drains through the alert threshold.
        return between([&] { return c == 1 ? 4095 - static_cast<uint32_t>(cycles_begun() % 4096) : 4095U; });
    }
    void write_analog(int32_t p, int32_t c, uint32_t v) override { between([&] { null_host::write_analog(p, c, v); }); }
    void put_byte_a(int32_t c, uint8_t b) override { between([&] { null_host::put_byte_a(c, b); }); }
    uint8_t get_byte_b(int32_t c) override { return between([&] { return null_host::get_byte_b(c); }); }
    void put_byte_b(int32_t c, uint8_t b) override { between([&] { null_host::put_byte_b(c, b); }); }
    uint32_t now_ms() override { return between([&] { return null_host::now_ms(); }); }
    void wait_ms(uint32_t n) override { between([&] { null_host::wait_ms(n); }); }
    void wait_short(uint32_t n) override { between([&] { null_host::wait_short(n); }); }

};

TEST(NoHeap, TheControllerMakesNoHeapCallWhileItRuns) {
    counting_host host(5000);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host);
    ASSERT_EQ(outcome.end, hostkit::run_end::stopped) << outcome.describe();
    EXPECT_EQ(heap_calls_seen, 0U);
}

}  // namespace
