// Workers that take jobs in submission order and hand back results in the
// same order, whatever order they finish in. At most `window` jobs are in
// flight (queued, running, or done and waiting for the ones before them),
// so memory depends on the number of workers, not on the number of jobs:
// submit() blocks while the window is full.
//
// Each worker thread makes its own state once (`make_state`, on that
// thread), then runs `work(state, job)` for each job it takes. Results go to
// `deliver`, on a delivering thread of their own, one at a time, in order.
// An exception from work or deliver stops the pool; finish() rethrows it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace fleet {

template <class Job, class Result, class State>
class ordered_pool {
public:
    using state_maker = std::function<State()>;
    using worker_function = std::function<Result(State&, Job&)>;
    using delivery = std::function<void(Result&)>;

    ordered_pool(size_t workers, size_t window, state_maker make_state, worker_function work, delivery deliver)
        : slots_(window), make_state_(std::move(make_state)), work_(std::move(work)), deliver_(std::move(deliver)) {
        for (size_t i = 0; i < workers; ++i) {
            workers_.emplace_back([this] { work_loop(); });
        }
        deliverer_ = std::thread([this] { deliver_loop(); });
    }
    ordered_pool(const ordered_pool&) = delete;
    ordered_pool& operator=(const ordered_pool&) = delete;
    ~ordered_pool() { stop_threads(); }

    // Blocks while the window is full. False when the pool has stopped on an error.
    bool submit(Job job) {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [&] { return failed_ || submitted_ - delivered_ < slots_.size(); });
        if (failed_) {
            return false;
        }
        slot& s = slots_[submitted_ % slots_.size()];
        s.job = std::move(job);
        s.result.reset();
        ++submitted_;
        work_waiting_.notify_one();
        return true;
    }

    // Waits for every submitted job to be delivered, stops the threads and
    // rethrows the first error, if any.
    void finish() {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [&] { return failed_ || delivered_ == submitted_; });
        }
        stop_threads();
        if (error_) {
            std::rethrow_exception(error_);
        }
    }

    [[nodiscard]] uint64_t delivered() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

private:
    struct slot {
        std::optional<Job> job;
        std::optional<Result> result;
    };

    void fail(std::exception_ptr error) {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!error_) {
            error_ = std::move(error);
        }
        failed_ = true;
        room_.notify_all();
        work_waiting_.notify_all();
        result_ready_.notify_all();
    }

    void work_loop() {
        std::optional<State> state;
        try {
            state.emplace(make_state_());
        } catch (...) {
            fail(std::current_exception());
            return;
        }
        while (true) {
            uint64_t sequence = 0;
            Job job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                work_waiting_.wait(lock, [&] { return stopping_ || failed_ || taken_ < submitted_; });
                if (failed_ || taken_ >= submitted_) {
                    return;
                }
                sequence = taken_++;
                job = std::move(*slots_[sequence % slots_.size()].job);
                slots_[sequence % slots_.size()].job.reset();
            }
            try {
                Result result = work_(*state, job);
                const std::lock_guard<std::mutex> lock(mutex_);
                slots_[sequence % slots_.size()].result.emplace(std::move(result));
                result_ready_.notify_one();
            } catch (...) {
                fail(std::current_exception());
                return;
            }
        }
    }

    void deliver_loop() {
        while (true) {
            Result result;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                result_ready_.wait(lock, [&] {
                    return failed_ || (stopping_ && delivered_ == submitted_) ||
                           (delivered_ < submitted_ && slots_[delivered_ % slots_.size()].result.has_value());
                });
                if (failed_ || delivered_ == submitted_) {
                    return;
                }
                result = std::move(*slots_[delivered_ % slots_.size()].result);
            }
            try {
                deliver_(result);
            } catch (...) {
                fail(std::current_exception());
                return;
            }
            const std::lock_guard<std::mutex> lock(mutex_);
            slots_[delivered_ % slots_.size()].result.reset();
            ++delivered_;
            room_.notify_all();
        }
    }

    void stop_threads() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            work_waiting_.notify_all();
            result_ready_.notify_all();
        }
        for (std::thread& worker : workers_) {
            if (worker.joinable()) {
                worker.join();
            }
        }
        if (deliverer_.joinable()) {
            deliverer_.join();
        }
    }

    mutable std::mutex mutex_;
    std::condition_variable room_, work_waiting_, result_ready_;
    std::vector<slot> slots_;
    uint64_t submitted_ = 0, taken_ = 0, delivered_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::exception_ptr error_;
    state_maker make_state_;
    worker_function work_;
    delivery deliver_;
    std::vector<std::thread> workers_;
    std::thread deliverer_;
};

}  // namespace fleet
