// The host kit: fresh instances, clean stops, and broken controllers
// reported rather than taking the test run down.
#include <gtest/gtest.h>

#include <dirent.h>
#include <pthread.h>

#include <csignal>

#include <cmath>
#include <filesystem>
#include <limits>
#include <fstream>
#include <stdexcept>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "hostkit/controller_library.h"
#include "hostkit/controller_run.h"
#include "hostkit/null_host.h"
#include "hostkit/vehicle_facts.h"
#include "ride.h"

namespace {

using hostkit::run_end;

// Linux lists one directory under /proc/self/task for each thread of the process, so counting the
// entries counts threads the test holds no handle to.
size_t thread_count() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

// Polls, since a joined thread may stay listed for a moment while the kernel finishes its exit.
bool thread_count_becomes(size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (thread_count() != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Counts once more after the loop, so the answer reflects the state at the end whether the
    // loop left by match or by deadline.
    return thread_count() == expected;
}

// VQ_FAKE_CONTROLLERS is the directory of the built fakes, set when the test is compiled.
std::filesystem::path fake(const char* name) { return std::filesystem::path(VQ_FAKE_CONTROLLERS) / name; }

TEST(ControllerRun, EveryRunGetsAFreshControllerState) {
    vq_test::steady_ride unlock;
    unlock.presses = {1};
    for (int run = 0; run < 3; ++run) {
        auto host = vq_test::ride(unlock, 2);
        // Were the state shared, the second run would start unlocked and lock.
        EXPECT_EQ(host->lamps(1), (hostkit::lamp_levels{.unlocked = 1, .locked = 0})) << "run " << run;
        // The comparison covers every field, so the ones left out here must hold their defaults:
        // result 0, and cycle 0, which places the write before the first clock reading.
        EXPECT_EQ(host->startup_calls().front(), (hostkit::host_call{.slot = hostkit::host_slot::write_pin,
                                                                     .port = 0, .channel = 2, .value = 1}));
    }
}

TEST(ControllerRun, ManyRunsLeaveNoThreadBehind) {
    // Taken before the first run, so a thread left by any of the 40 runs shows up as a surplus.
    // The final check polls because exits can lag.
    const size_t before = thread_count();
    for (int run = 0; run < 40; ++run) {
        hostkit::null_host host(3);
        EXPECT_EQ(hostkit::run_and_wait(host).end, run_end::stopped);
    }
    EXPECT_TRUE(thread_count_becomes(before));
}

// Notes the thread its slots are called on.
struct thread_noting_host : hostkit::null_host {
    thread_noting_host() : null_host(3) {}
    std::thread::id seen;
    uint32_t now_ms() override {
        // Written on the controller's thread and read by the test only after run_and_wait has
        // returned, so the plain field needs no lock.
        seen = std::this_thread::get_id();
        return null_host::now_ms();
    }
};

TEST(ControllerRun, TheRunsOfAnInstanceTakeItsOneThreadWhichEndsWithIt) {
    const size_t before = thread_count();
    std::vector<std::thread::id> seen;
    {
        // The inner block ends the instance's life before the last thread count, while the ids
        // gathered in `seen` outlive it.
        hostkit::controller_library instance(hostkit::default_library_path());
        EXPECT_EQ(thread_count(), before) << "no thread before the first run";
        hostkit::run_options options;
        options.instance = &instance;
        for (int run = 0; run < 3; ++run) {
            thread_noting_host host;
            EXPECT_EQ(hostkit::run_and_wait(host, options).end, run_end::stopped);
            seen.push_back(host.seen);
            // An exact count without polling: the thread is expected to stay between runs, so
            // there is no exit to wait for. A thread started per run would fail here or in the id
            // comparison below.
            EXPECT_EQ(thread_count(), before + 1) << "run " << run;
        }
    }
    // The controller must not run on the test's own thread, and the later runs must reuse the
    // first run's thread.
    EXPECT_NE(seen[0], std::this_thread::get_id());
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    EXPECT_TRUE(thread_count_becomes(before));
}

// The watchdog may signal a run just as it ends; the signal then finds the
// thread waiting for the next run, which must neither die nor jump anywhere.
TEST(ControllerRun, AWatchdogSignalBetweenRunsIsIgnored) {
    hostkit::controller_library instance(hostkit::default_library_path());
    hostkit::run_options options;
    options.instance = &instance;
    hostkit::null_host first(3);
    ASSERT_EQ(hostkit::run_and_wait(first, options).end, run_end::stopped);
    // The default action of SIGUSR2 ends the whole process, so reaching the next line already
    // shows that the idle thread survives it. The result 0 confirms that there was a thread to
    // signal.
    ASSERT_EQ(pthread_kill(instance.thread().native_handle(), SIGUSR2), 0);
    // Gives the signal time to arrive while the thread is idle; otherwise it might land in the
    // second run and test something else.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hostkit::null_host second(3);
    EXPECT_EQ(hostkit::run_and_wait(second, options).end, run_end::stopped);
    // A limit of 3 gives 4 because null_host asks for the stop as the fourth cycle opens and still
    // counts that opening. A run cut short by the earlier signal would show fewer.
    EXPECT_EQ(second.cycles_begun(), 4U);
}

TEST(ControllerRun, RequestStopFromAnotherThreadEndsARunningController) {
    // Tells the test thread when the controller is well into its cycles.
    struct cycling_host : hostkit::null_host {
        // A limit no run can reach, so that only request_stop can end this one.
        cycling_host() : null_host(UINT64_MAX) {}
        // Atomic because the controller's thread sets it while the test thread polls it.
        std::atomic<bool> cycling{false};
        uint32_t now_ms() override {
            const uint32_t now = null_host::now_ms();
            if (cycles_begun() == 100) {
                cycling.store(true);
            }
            return now;
        }
    } host;
    hostkit::controller_run run(host);
    // Bounds the wait, so a controller that makes no progress fails the assertion below instead of
    // hanging the test run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!host.cycling.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(host.cycling.load());
    run.request_stop();
    const hostkit::run_outcome outcome = run.wait();
    EXPECT_EQ(outcome.end, run_end::stopped);
    // At least 100, not exactly, since the controller keeps cycling between raising the flag and
    // being stopped.
    EXPECT_GE(host.cycles_begun(), 100U);
}

// A host may leave the signals to its other slots (answers_signals): a stop,
// its own or another thread's, then ends the run at the next call of a slot
// that answers them, and every call is still counted.
class quiet_byte_host final : public hostkit::null_host {
public:
    // The three slots named here do not answer signals. A controller inside a stretch of such
    // calls runs on until it reaches another slot.
    static constexpr bool answers_signals(hostkit::host_slot slot) {
        return slot != hostkit::host_slot::put_byte_b && slot != hostkit::host_slot::get_byte_b &&
               slot != hostkit::host_slot::wait_short;
    }
    explicit quiet_byte_host(uint64_t cycles) : null_host(cycles) {}
    std::atomic<bool> cycling{false};
    // Both counters are plain integers: they change on the controller's thread and are read only
    // after the run is over.
    uint64_t calls = 0;
    uint64_t calls_after_stop = 0;

    void write_pin(int32_t port, int32_t pin, uint8_t level) override {
        seen();
        null_host::write_pin(port, pin, level);
    }
    uint8_t read_pin(int32_t port, int32_t pin) override {
        seen();
        return null_host::read_pin(port, pin);
    }
    uint32_t read_analog(int32_t port, int32_t channel) override {
        seen();
        return null_host::read_analog(port, channel);
    }
    void write_analog(int32_t port, int32_t channel, uint32_t value) override {
        seen();
        null_host::write_analog(port, channel, value);
    }
    uint8_t get_byte_b(int32_t channel) override {
        seen();
        return null_host::get_byte_b(channel);
    }
    void put_byte_b(int32_t channel, uint8_t byte) override {
        seen();
        null_host::put_byte_b(channel, byte);
    }
    uint32_t now_ms() override {
        seen();
        const uint32_t now = null_host::now_ms();
        // Goes by the cycle count, so it stays false throughout the run limited to 50 cycles and
        // matters only in the one stopped from outside.
        cycling.store(cycles_begun() >= 100);
        return now;
    }
    void wait_short(uint32_t count) override {
        seen();
        null_host::wait_short(count);
    }
    void wait_ms(uint32_t count) override {
        seen();
        null_host::wait_ms(count);
    }
    void put_byte_a(int32_t channel, uint8_t byte) override {
        seen();
        null_host::put_byte_a(channel, byte);
    }

private:
    void seen() {
        // Counts before the call is passed on. The clock reading that asks for the stop is
        // therefore counted while stop_requested() is still false, and only calls after it raise
        // calls_after_stop.
        ++calls;
        calls_after_stop += stop_requested() ? 1U : 0U;
    }
};

TEST(ControllerRun, AHostThatLeavesTheSignalsToOtherSlotsStillStops) {
    quiet_byte_host own_stop(50);
    const hostkit::run_outcome stopped = hostkit::run_and_wait(own_stop);
    EXPECT_EQ(stopped.end, run_end::stopped);
    // The stop is asked for when 50 cycles have begun, and that opening is counted as well, which
    // makes 51.
    EXPECT_EQ(own_stop.cycles_begun(), 51U);
    EXPECT_EQ(own_stop.calls_after_stop, 0U) << "the pin read after the clock reading answers the stop";
    EXPECT_EQ(own_stop.calls, stopped.host_calls) << "every call counted, those that skip the signals too";

    // The same host stopped by another thread. That stop can fall anywhere in a cycle, even among
    // the byte calls that do not answer it, so calls_after_stop is not checked here; only the two
    // call counts must agree.
    quiet_byte_host asked(UINT64_MAX);
    hostkit::controller_run run(asked);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!asked.cycling.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(asked.cycling.load());
    run.request_stop();
    const hostkit::run_outcome outcome = run.wait();
    EXPECT_EQ(outcome.end, run_end::stopped);
    EXPECT_EQ(asked.calls, outcome.host_calls);
}

TEST(ControllerRun, AHostSlotThatThrowsIsReportedWithItsMessage) {
    struct throwing_host : hostkit::null_host {
        throwing_host() : null_host(UINT64_MAX) {}
        // The clock works and the first analog reading throws. The exception has to end the run as
        // an outcome, with its text kept, instead of escaping from the controller's thread.
        uint32_t read_analog(int32_t, int32_t) override { throw std::runtime_error("sensor unplugged"); }
    } host;
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host);
    EXPECT_EQ(outcome.end, run_end::host_error);
    EXPECT_NE(outcome.describe().find("sensor unplugged"), std::string::npos) << outcome.describe();
}

struct misbehaviour {
    const char* library;
    run_end end;
    // GoogleTest finds this by argument type and prints the library's name in failure messages
    // instead of the struct's raw bytes.
    friend void PrintTo(const misbehaviour& m, std::ostream* out) { *out << m.library; }
};

class BrokenController : public testing::TestWithParam<misbehaviour> {};

TEST_P(BrokenController, IsReportedAndTheRunCarriesOn) {
    // With no reachable cycle limit, a run can end only through the fake's own misbehaviour.
    hostkit::null_host host(UINT64_MAX);
    hostkit::run_options options;
    options.library = fake(GetParam().library);
    // Short because the hanging fake has to sit out the whole of it in each run.
    options.watchdog = std::chrono::milliseconds(200);
    const hostkit::run_outcome outcome = hostkit::run_and_wait(host, options);
    EXPECT_EQ(outcome.end, GetParam().end) << outcome.describe();
    // Each fake under test reads the clock once before it misbehaves, and that is the one call
    // counted. The call of the unused slot does not add to it.
    EXPECT_EQ(outcome.host_calls, 1U);
    if (GetParam().end == run_end::unused_slot) {
        // The fake calls io.unused_13, so the outcome has to name the very slot and not just the
        // kind of failure.
        EXPECT_EQ(outcome.unused_slot_index, 13);
    }
}

// The instance's thread, taken off a crashed, hung or misbehaving controller,
// serves the next run as well.
TEST_P(BrokenController, LeavesItsInstanceReadyForTheNextRun) {
    hostkit::controller_library instance(fake(GetParam().library));
    hostkit::run_options options;
    options.instance = &instance;
    options.watchdog = std::chrono::milliseconds(200);
    for (int run = 0; run < 3; ++run) {
        // A new host for each run, so a cycle count or stop request from the run before cannot
        // influence this one.
        hostkit::null_host host(UINT64_MAX);
        const hostkit::run_outcome outcome = hostkit::run_and_wait(host, options);
        EXPECT_EQ(outcome.end, GetParam().end) << "run " << run << ": " << outcome.describe();
        // Stays at 1 in every run, so the count must start afresh and not add up over the life of
        // the instance.
        EXPECT_EQ(outcome.host_calls, 1U) << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Fakes, BrokenController,
                         testing::Values(misbehaviour{"libcrashes.so", run_end::crashed},
                                         misbehaviour{"libhangs.so", run_end::hung},
                                         misbehaviour{"libcalls_unused_slot.so", run_end::unused_slot},
                                         misbehaviour{"libreturns.so", run_end::returned}),
                         [](const testing::TestParamInfo<misbehaviour>& param) {
                             const std::string name = param.param.library;
                             // Drops the leading "lib" and the trailing ".so", three characters
                             // each: "libcrashes.so" has 13, so 7 are taken from index 3, giving
                             // "crashes". Test names may not contain the dot.
                             return name.substr(3, name.size() - 6);
                         });

TEST(ControllerLibrary, LoadFailuresSayWhatIsWrongInOneLine) {
    const std::filesystem::path not_a_library = std::filesystem::path(testing::TempDir()) / "not_a_library.so";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the library loader reads it.
    std::ofstream(not_a_library) << "plain text\n";
    // Four ways to fail: a missing file, a file that is not a library, a real library without the
    // entry point, and a directory. Only a fragment of each message is compared, so the rest may
    // vary.
    const struct {
        std::filesystem::path path;
        const char* expected;
    } cases[] = {
        {"/nonexistent/libvq.so", "cannot read controller library /nonexistent/libvq.so"},
        {not_a_library, "cannot load controller library"},
        {fake("libno_entry.so"), "has no vq_main"},
        {"/tmp", "is a directory"},
    };
    for (const auto& c : cases) {
        try {
            hostkit::controller_library library(c.path);
            // Records the failure without leaving the loop, so the remaining cases are still
            // tried.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const hostkit::load_error& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
            // A loader message passed on with a line break in it would fail here.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

// The receiver's byte layout, written out by hand: a mistake shared by the
// encoder and the decoder would pass a round trip alone.
TEST(VehicleFacts, PositionRepliesAreTwoLittleEndianDoubles) {
    const hostkit::position_reply reply = hostkit::encode_position(38.88, -77.02);
    // 38.88 is 0x404370A3D70A3D71 and -77.02 is 0xC0534147AE147AE1, least significant byte first.
    const hostkit::position_reply expected = {0x71, 0x3D, 0x0A, 0xD7, 0xA3, 0x70, 0x43, 0x40,
                                              0xE1, 0x7A, 0x14, 0xAE, 0x47, 0x41, 0x53, 0xC0};
    EXPECT_EQ(reply, expected);
    const hostkit::geo_point point = hostkit::decode_position(reply);
    // Exact equality is right for these doubles, since the bytes carry all 64 bits and nothing is
    // rounded on the way.
    EXPECT_EQ(point.latitude, 38.88);
    EXPECT_EQ(point.longitude, -77.02);
    const hostkit::geo_point odd = hostkit::decode_position(
        hostkit::encode_position(std::numeric_limits<double>::quiet_NaN(), -0.0));
    // NaN is unequal even to itself and -0.0 equals 0.0, so an ordinary comparison could not show
    // that either value survived. These look at the class and the sign instead.
    EXPECT_TRUE(std::isnan(odd.latitude));
    EXPECT_TRUE(std::signbit(odd.longitude));
}

// Bounds are inclusive: a point on an edge or a corner is inside.
TEST(VehicleFacts, ZonesIncludeTheirEdges) {
    using hostkit::zone;
    // Most rows pair a corner with a point one millionth of a degree or so outside: latitude
    // 38.900148 is still in the no-drive zone and 38.900149 is not. The last row has a longitude
    // inside that zone, but comparisons with NaN are false, so it must match no zone.
    const struct {
        double latitude, longitude;
        zone expected;
    } cases[] = {
        {38.892161, -77.039366, zone::no_drive},       // south-west corner
        {38.900148, -77.033729, zone::no_drive},       // north-east corner
        {38.900149, -77.036, zone::none},              // just north of it
        {38.887693, -77.006244, zone::no_parking},     // south-east corner
        {38.890, -77.006243, zone::none},              // just east of it
        {38.874916, -77.050402, zone::reduced_speed},  // south-west corner
        {38.880, -77.033964, zone::none},              // just east of it
        {std::numeric_limits<double>::quiet_NaN(), -77.036, zone::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hostkit::zone_at(c.latitude, c.longitude), c.expected) << c.latitude << ", " << c.longitude;
    }
    EXPECT_EQ(hostkit::speed_limit(zone::no_drive), 0.0);
    EXPECT_EQ(hostkit::speed_limit(zone::reduced_speed), 4.0);
    // A no-parking zone restricts where a ride may end, not how fast it goes, so its limit equals
    // that of open ground.
    EXPECT_EQ(hostkit::speed_limit(zone::no_parking), hostkit::FULL_SPEED);
    EXPECT_EQ(hostkit::speed_limit(zone::none), hostkit::FULL_SPEED);
}

}  // namespace
