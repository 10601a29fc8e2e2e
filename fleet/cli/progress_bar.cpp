/*
 * Draws the progress line in place, by going back to the start of the line and erasing what is
 * left over from a longer one. update() can be called freely, as it returns early within 250 ms of
 * the last drawing. clear() also resets that limit, so the line comes back with the next update().
 */
#include "fleet/cli/progress_bar.h"

#include <algorithm>
#include <string>

#include <fmt/core.h>

namespace fleet {

namespace {
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(250);
constexpr int BAR_WIDTH = 30;

std::string clock_text(double seconds) {
    const auto whole = static_cast<long long>(seconds);
    return whole >= 3600 ? fmt::format("{}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60)
                         : fmt::format("{}:{:02}", whole / 60, whole % 60);
}
}  // namespace

progress_bar::progress_bar(std::FILE* terminal) : terminal_(terminal), start_(std::chrono::steady_clock::now()) {}

void progress_bar::update(uint64_t trips_done, double input_share) {
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < REDRAW_EVERY) {
        return;
    }
    last_draw_ = now;
    drawn_ = true;
    const double elapsed_s = std::chrono::duration<double>(now - start_).count();
    const double share = std::clamp(input_share, 0.0, 1.0);
    const auto filled = static_cast<int>(share * BAR_WIDTH);
    // Assumes a steady pace: 30 s elapsed at a share of 0.25 give 30 * 0.75 / 0.25 = 90 s, shown
    // as 1:30. At a share of 0 there is nothing to divide by, so dashes are shown.
    const std::string eta = share > 0.0 && elapsed_s > 0.5 ? clock_text(elapsed_s * (1.0 - share) / share) : "-:--";
    fmt::print(terminal_, "\r[{:#<{}}{:.<{}}] {:3.0f}%  {} trips  {:.1f} trips/s  ETA {}\x1b[K", "", filled, "",
               BAR_WIDTH - filled, share * 100.0, trips_done,
               elapsed_s > 0.0 ? static_cast<double>(trips_done) / elapsed_s : 0.0, eta);
    // The progress line is a courtesy: a terminal that fails it loses nothing of the run.
    (void)std::fflush(terminal_);
}

void progress_bar::clear() {
    if (drawn_) {
        fmt::print(terminal_, "\r\x1b[K");
        (void)std::fflush(terminal_);
        drawn_ = false;
    }
}

}  // namespace fleet
