// The progress line of a run on a terminal: a bar over the input read so
// far, trips done, trips per second and the time left, redrawn at most a few
// times a second on stderr and wiped when the run ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace fleet {

class progress_bar {
public:
    explicit progress_bar(std::FILE* terminal);
    void update(uint64_t trips_done, double input_share);
    void clear();

private:
    std::FILE* terminal_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_{};
    bool drawn_ = false;
};

}  // namespace fleet
