// The ride as it happens, on the terminal: one line per event with its
// virtual time stamp (display changes as the two lines the rider sees), and
// a progress bar on stderr while a long ride runs.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

#include "sim/record/ride_observer.h"

namespace vqsim {

enum class log_detail {
    quiet,   // no events
    normal,  // every event except a dashboard whose speed figure alone moved
    all,     // every event
};

class event_log final : public ride_observer {
public:
    event_log(std::FILE* out, log_detail detail, bool progress_bar);

    void on_start(const ride_setup& setup) override;
    void on_cycle(const cycle_sample& sample) override;
    // The cycles only move the progress bar.
    [[nodiscard]] bool wants_cycles() const override { return progress_bar_; }
    void on_event(const ride_event& event) override;
    void on_finish(const ride_summary& summary) override;

private:
    void draw_progress(double time_s);
    void erase_progress();
    void print_display(const ride_event& event);

    std::FILE* out_;
    log_detail detail_;
    bool progress_bar_;
    bool progress_shown_ = false;
    double end_s_ = 0.0;
    std::chrono::steady_clock::time_point last_draw_{};
    std::string last_line2_;  // second line of the last display change seen
    bool last_was_dashboard_ = false;
};

}  // namespace vqsim
