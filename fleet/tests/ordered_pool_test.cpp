// The worker pool: results come out in submission order however unevenly
// the jobs take, never more than the window are in flight, and an error in
// a job stops the pool and comes out of finish().
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fleet/pipeline/ordered_pool.h"

namespace {

using fleet::ordered_pool;

struct no_state {};

TEST(OrderedPool, DeliversInOrderAndKeepsToItsWindow) {
    constexpr size_t WORKERS = 4, WINDOW = 6, JOBS = 300;
    std::atomic<int> in_flight{0}, most_in_flight{0};
    std::vector<int> delivered;
    ordered_pool<int, int, no_state> pool(
        WORKERS, WINDOW, [] { return no_state{}; },
        [&](no_state&, int& job) {
            // Later jobs are often quicker, so they finish out of order.
            std::this_thread::sleep_for(std::chrono::microseconds((job * 7919) % 13 * 100));
            return job * 2;
        },
        [&](int& result) {
            delivered.push_back(result);
            --in_flight;
        });
    for (int job = 0; job < static_cast<int>(JOBS); ++job) {
        ASSERT_TRUE(pool.submit(job));
        const int now = ++in_flight;
        int seen = most_in_flight.load();
        while (now > seen && !most_in_flight.compare_exchange_weak(seen, now)) {
        }
    }
    pool.finish();
    ASSERT_EQ(delivered.size(), JOBS);
    for (size_t i = 0; i < JOBS; ++i) {
        ASSERT_EQ(delivered[i], static_cast<int>(i) * 2);
    }
    EXPECT_LE(most_in_flight.load(), static_cast<int>(WINDOW) + 1);  // +1: counted just before its delivery is seen
}

TEST(OrderedPool, StopsOnAJobsErrorAndFinishRethrowsIt) {
    std::atomic<int> delivered{0};
    ordered_pool<int, int, no_state> pool(
        2, 4, [] { return no_state{}; },
        [](no_state&, int& job) {
            if (job == 5) {
                throw std::runtime_error("job 5 failed");
            }
            return job;
        },
        [&](int&) { ++delivered; });
    for (int job = 0; job < 1000; ++job) {
        if (!pool.submit(job)) {
            break;
        }
    }
    EXPECT_THROW(pool.finish(), std::runtime_error);
    EXPECT_LE(delivered.load(), 5);
}

TEST(OrderedPool, ReportsAWorkerThatCannotMakeItsState) {
    ordered_pool<int, int, no_state> pool(
        3, 6, []() -> no_state { throw std::runtime_error("no library"); }, [](no_state&, int& job) { return job; },
        [](int&) {});
    for (int job = 0; job < 100 && pool.submit(job); ++job) {
    }
    EXPECT_THROW(pool.finish(), std::runtime_error);
}

}  // namespace
