/*
 * Prints ride events to one stream as they arrive and keeps a progress bar on stderr. The two can
 * share a terminal, so an event wipes the bar before it prints, and a later redraw brings the bar
 * back. on_start has to run first, because it supplies the end time that the bar's share is
 * measured against.
 */
#include "sim/console/event_log.h"

#include <fmt/core.h>

#include <string_view>

namespace vqsim {

namespace {
constexpr int DISPLAY_COLUMNS = static_cast<int>(hostkit::DISPLAY_COLUMNS);
constexpr int BAR_WIDTH = 30;
constexpr uint64_t CYCLES_BETWEEN_CLOCK_LOOKS = 256;
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);
}  // namespace

event_log::event_log(std::FILE* out, log_detail detail, bool progress_bar)
    : out_(out), detail_(detail), progress_bar_(progress_bar) {}

void event_log::on_start(const ride_setup& setup) {
    end_s_ = setup.end_time_s;
    last_draw_ = std::chrono::steady_clock::now();
}

void event_log::on_cycle(const cycle_sample& sample) {
    // The clock is read on one cycle in 256, so a redraw comes at the first such cycle at least
    // 100 ms after the last.
    if (!progress_bar_ || sample.cycle % CYCLES_BETWEEN_CLOCK_LOOKS != 0) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ >= REDRAW_EVERY) {
        last_draw_ = now;
        draw_progress(sample.time_s);
    }
}

void event_log::draw_progress(double time_s) {
    // An end time of zero counts as complete instead of being divided by. The cap at 1.0 keeps the
    // padding width, BAR_WIDTH - filled, from going negative.
    const double share = end_s_ > 0.0 ? std::min(time_s / end_s_, 1.0) : 1.0;
    // Truncated: 45 s of 60 s gives 0.75 * 30 = 22.5, so 22 marks and 8 blanks.
    const int filled = static_cast<int>(share * BAR_WIDTH);
    fmt::print(stderr, "\r[{:#<{}}{:<{}}] {:3.0f}%  {:.0f} s of {:.0f} s", "", filled, "", BAR_WIDTH - filled,
               share * 100.0, time_s, end_s_);
    // The progress bar is a courtesy on a terminal: if stderr fails, the ride goes on.
    (void)std::fflush(stderr);
    progress_shown_ = true;
}

void event_log::erase_progress() {
    if (progress_shown_) {
        fmt::print(stderr, "\r\033[K");
        (void)std::fflush(stderr);
        progress_shown_ = false;
    }
}

void event_log::print_display(const ride_event& event) {
    const std::string& line1 = event.display_line1;
    const std::string& line2 = event.display_line2;
    const bool dashboard = line1.starts_with("Speed:");
    const bool speed_only = dashboard && last_was_dashboard_ && line2 == last_line2_;
    // These two are overwritten only after speed_only has been compared with their old values.
    last_line2_.assign(line2);
    last_was_dashboard_ = dashboard;
    if (speed_only && detail_ != log_detail::all) {
        return;
    }
    fmt::print(out_, "{:>10.3f} s  {:<16} |{:<{}}|\n", event.time_s, "display", line1, DISPLAY_COLUMNS);
    // The 31 blanks match the first line's 10 + 4 + 16 + 1 columns, so the bars line up.
    fmt::print(out_, "{:>31}|{:<{}}|\n", "", line2, DISPLAY_COLUMNS);
}

void event_log::on_event(const ride_event& event) {
    if (detail_ == log_detail::quiet || event.kind == event_kind::expectation) {
        return;
    }
    erase_progress();
    if (event.kind == event_kind::display) {
        print_display(event);
        return;
    }
    fmt::print(out_, "{:>10.3f} s  {:<16} {}\n", event.time_s, event_kind_name(event.kind), event);
}

void event_log::on_finish(const ride_summary& /*summary*/) {
    erase_progress();
    // Whoever prints the ride's answer on this stream checks it then (vq-sim's finish_ride).
    (void)std::fflush(out_);
}

}  // namespace vqsim
