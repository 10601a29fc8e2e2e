/*
 * Applies memory locking, CPU affinity and priority to the calling thread in that order, and stops
 * at the first that fails. Settings already made are not undone then.
 */
#include "board/service/realtime.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>

#include <fmt/format.h>

#include <cstring>

namespace vqboard {

namespace {

bool set_affinity(const std::vector<int>& cpus, std::string& error) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : cpus) {
        // The set holds CPUs 0 to 1023, so the numbers must be within that range before they come
        // here.
        CPU_SET(static_cast<size_t>(cpu), &set);
    }
    const int result = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    // The pthread calls return the error number instead of setting errno, so the message is made
    // from `result`.
    if (result != 0) {
        error = fmt::format("cannot run on CPUs {} (cpus): {}", fmt::join(cpus, ", "), std::strerror(result));
        return false;
    }
    return true;
}

bool set_priority(int priority, std::string& error) {
    sched_param parameter{};
    parameter.sched_priority = priority;
    const int result = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter);
    if (result != 0) {
        error = fmt::format("cannot take SCHED_FIFO priority {} (realtime_priority): {}", priority,
                            std::strerror(result));
        return false;
    }
    return true;
}

}  // namespace

bool apply_realtime(const timing_config& timing, std::string& error) {
    // MCL_FUTURE also covers memory mapped later, such as the stacks of threads started after
    // this.
    if (timing.lock_memory && mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        error = fmt::format("cannot lock memory (lock_memory): {}", std::strerror(errno));
        return false;
    }
    if (!timing.cpus.empty() && !set_affinity(timing.cpus, error)) {
        return false;
    }
    // Priority 0 leaves the scheduling policy as it is.
    return timing.realtime_priority == 0 || set_priority(timing.realtime_priority, error);
}

}  // namespace vqboard
