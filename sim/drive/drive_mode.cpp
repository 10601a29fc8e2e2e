/*
 * Lets a rider steer a simulated vehicle from the terminal and gives back an exit status.
 * run_drive checks the terminal, builds the starting scenario and passes the session a callback
 * that loops over view, draw and key. The live_link carries both directions: views come out of it
 * for the screen, and keys go into it as rider actions. The callback has to ask the session to
 * quit before it closes the screen. Messages for the user are printed once the ride is over, when
 * curses no longer owns the terminal.
 */
#include "sim/drive/drive_mode.h"

#include <curses.h>
#include <unistd.h>
#include <fmt/core.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "hostkit/controller_library.h"
#include "hostkit/vehicle_facts.h"
#include "sim/cli/exit_codes.h"
#include "sim/console/summary_table.h"
#include "sim/drive/session_recording.h"
#include "sim/ride/ride_session.h"
#include "sim/scenario/scenario_file.h"

namespace vqsim {

namespace {

// Also the longest wait for a key, so an idle screen is redrawn about 20 times a second.
constexpr int SCREEN_REFRESH_MS = 50;
constexpr auto STALL_WARNING = std::chrono::seconds(3);
constexpr double THROTTLE_STEP = 0.1;
constexpr double STEER_STEP_DEG = 15.0;
constexpr double BATTERY_STEP_PCT = 5.0;
constexpr int GAUGE_WIDTH = 40;
constexpr int MAP_WIDTH = 56;
constexpr int MAP_HEIGHT = 14;

// The map's frame: the zones with a margin.
constexpr double MAP_NORTH = 38.9030, MAP_SOUTH = 38.8720;
constexpr double MAP_WEST = -77.0560, MAP_EAST = -77.0020;

// Numbering starts at 1 because curses keeps pair 0 for the terminal's default colours.
enum colour_pair : short { PAIR_NO_DRIVE = 1, PAIR_NO_PARKING, PAIR_REDUCED, PAIR_LAMP_ON, PAIR_VEHICLE, PAIR_DISPLAY };

// Where the number keys carry the vehicle: outside, then inside each zone.
constexpr geo_point PLACES[] = {{38.8830, -77.0300}, {38.8950, -77.0360}, {38.8900, -77.0200}, {38.8800, -77.0400}};

// Whether the hold key has the button down.
bool held = false;

// Fields not set here keep the scenario's defaults. The start is the place key 1 carries to,
// facing west.
scenario open_ground() {
    scenario ride;
    ride.name = "drive";
    ride.position.start = PLACES[0];
    ride.position.heading_deg = 270.0;
    return ride;
}

// Rounds to the nearest cell and clamps, so a share below 0 or above 1 still gives exactly `width`
// characters. A share of 0.5 at width 40 gives 20 hashes and 20 dots.
std::string bar(double share, int width) {
    const int filled = std::clamp(static_cast<int>(std::lround(share * width)), 0, width);
    return std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.');
}

// The result of mvaddstr is ignored: on a terminal with too few rows, a line starting below the
// last one is simply not shown.
void put(int row, int column, const std::string& text) { mvaddstr(row, column, text.c_str()); }

void draw_lamp(int row, int column, const char* name, bool on) {
    if (on) {
        attron(COLOR_PAIR(PAIR_LAMP_ON) | A_BOLD);
    }
    // The width of 10 is a minimum. "unlocked ON" has 11 characters, so its box grows to 13
    // columns, 24 to 36, and still clears the next lamp at column 38.
    put(row, column, fmt::format("[{:^10}]", on ? fmt::format("{} ON", name) : std::string(name)));
    if (on) {
        attroff(COLOR_PAIR(PAIR_LAMP_ON) | A_BOLD);
    }
}

void draw_map(int top, const rider_view& view) {
    put(top, 0, "Map (north up):  # no-drive   p no-parking   s reduced-speed   @ vehicle");
    // Floor, not a bare cast, which would round towards zero and draw a vehicle just west or north
    // of the map in its first column or row. Longitude -77.0300 gives 0.026 / 0.054 * 56 = 26.96,
    // so column 26.
    const int vehicle_column = static_cast<int>(std::floor((view.position.longitude - MAP_WEST) /
                                                           (MAP_EAST - MAP_WEST) * MAP_WIDTH));
    // Rows count down from the north edge, so latitude is subtracted from it. Latitude 38.8830
    // gives 0.020 / 0.031 * 14 = 9.03, so row 9.
    const int vehicle_row = static_cast<int>(std::floor((MAP_NORTH - view.position.latitude) /
                                                        (MAP_NORTH - MAP_SOUTH) * MAP_HEIGHT));
    for (int row = 0; row < MAP_HEIGHT; ++row) {
        move(top + 1 + row, 0);
        addch('|');
        for (int column = 0; column < MAP_WIDTH; ++column) {
            // Each cell is judged by the zone at its centre, hence the half: row 0 is sampled
            // about 0.0011 degrees south of the north edge. A zone part narrower than a cell may
            // not show.
            const double latitude = MAP_NORTH - (row + 0.5) * (MAP_NORTH - MAP_SOUTH) / MAP_HEIGHT;
            const double longitude = MAP_WEST + (column + 0.5) * (MAP_EAST - MAP_WEST) / MAP_WIDTH;
            // The vehicle hides the zone letter of its cell; the zone line in draw still names the
            // zone.
            if (row == vehicle_row && column == vehicle_column) {
                attron(COLOR_PAIR(PAIR_VEHICLE) | A_BOLD);
                addch('@');
                attroff(COLOR_PAIR(PAIR_VEHICLE) | A_BOLD);
                continue;
            }
            switch (hostkit::zone_at(latitude, longitude)) {
                case hostkit::zone::no_drive: addch('#' | COLOR_PAIR(PAIR_NO_DRIVE)); break;
                case hostkit::zone::no_parking: addch('p' | COLOR_PAIR(PAIR_NO_PARKING)); break;
                case hostkit::zone::reduced_speed: addch('s' | COLOR_PAIR(PAIR_REDUCED)); break;
                case hostkit::zone::none: addch(' '); break;
            }
        }
        addch('|');
    }
    // Outside the frame no cell matches and no @ is drawn, so the text line says why.
    const bool off_map = vehicle_row < 0 || vehicle_row >= MAP_HEIGHT || vehicle_column < 0 || vehicle_column >= MAP_WIDTH;
    put(top + 1 + MAP_HEIGHT, 0,
        fmt::format("{:.5f}, {:.5f}  heading {:.0f} deg{}", view.position.latitude, view.position.longitude,
                    view.heading_deg, off_map ? "  (off the map)" : ""));
}

// Rebuilds the whole screen from one view. Row 1 stays empty for the stall warning in
// ride_at_the_keys.
void draw(const rider_view& view, const std::string& unit, double speed) {
    erase();
    put(0, 0, fmt::format("vq-sim drive   {:9.1f} s   cycle {:<8}   time x{:g}   {:.1f} m ridden", view.time_s,
                          view.cycle, speed, view.distance_m));
    attron(COLOR_PAIR(PAIR_DISPLAY) | A_BOLD);
    put(2, 2, "+----------------+");
    put(3, 2, fmt::format("|{:<16}|", view.line1));
    put(4, 2, fmt::format("|{:<16}|", view.line2));
    put(5, 2, "+----------------+");
    attroff(COLOR_PAIR(PAIR_DISPLAY) | A_BOLD);
    draw_lamp(3, 24, "unlocked", view.unlocked_lamp);
    draw_lamp(3, 38, "locked", view.locked_lamp);
    put(4, 24,
        view.alert_sent ? fmt::format("alert line: \"{}\" sent", hostkit::BATTERY_LOW_ALERT) : "alert line: quiet");
    put(7, 0, fmt::format("speed    [{}] {:5.2f} {}", bar(view.commanded_speed / hostkit::FULL_SPEED, GAUGE_WIDTH),
                          view.commanded_speed, unit));
    put(8, 0, fmt::format("limit    [{}] {:5.1f}", bar(view.speed_limit / hostkit::FULL_SPEED, GAUGE_WIDTH), view.speed_limit));
    put(9, 0, fmt::format("throttle [{}] {:5.0f}%", bar(view.throttle, GAUGE_WIDTH), view.throttle * 100.0));
    put(10, 0, fmt::format("zone     {}   battery {:.1f}%", zone_name(view.zone),
                           view.battery_pct));
    // The map takes rows 12 to 27: its title, 14 rows of cells and the position line. The key help
    // follows at rows 29 and 30, so a change of MAP_HEIGHT moves it along.
    draw_map(12, view);
    put(13 + MAP_HEIGHT + 2, 0,
        fmt::format("keys: up/down throttle  0 idle  f full  space lock button  h hold it{}  left/right steer",
                    held ? " (HELD)" : ""));
    put(14 + MAP_HEIGHT + 2, 0, "      1-4 carry to: open ground, no-drive, no-parking, reduced   b/B battery -/+   q quit");
    refresh();
}

// Keys to rider actions; false once the rider quits.
bool handle_key(int key, live_link& link, const rider_view& view) {
    switch (key) {
        case 'q':
        case 'Q': return false;
        case KEY_UP:
        // Steps start from the throttle in the view just drawn and stop at the ends: 0.95 goes to
        // 1.0, not 1.05.
        case 'w': link.act([&](rider_actions& a) { a.throttle = std::min(view.throttle + THROTTLE_STEP, 1.0); }); break;
        case KEY_DOWN:
        case 's': link.act([&](rider_actions& a) { a.throttle = std::max(view.throttle - THROTTLE_STEP, 0.0); }); break;
        case '0': link.act([](rider_actions& a) { a.throttle = 0.0; }); break;
        case 'f': link.act([](rider_actions& a) { a.throttle = 1.0; }); break;
        case ' ':
        case 'l': link.act([](rider_actions& a) { a.press = true; }); break;
        // A terminal reports no key releases, so the hold key holds the button until pressed again.
        case 'h': {
            held = !held;
            link.act([](rider_actions& a) { a.hold = held; });
            break;
        }
        case KEY_LEFT:
        case 'a':
            // fmod keeps the sign of its first operand, so 360 is added first: a heading of 5
            // turns to 350 rather than -10.
            link.act([&](rider_actions& a) { a.heading_deg = std::fmod(view.heading_deg - STEER_STEP_DEG + 360.0, 360.0); });
            break;
        case KEY_RIGHT:
        case 'd':
            link.act([&](rider_actions& a) { a.heading_deg = std::fmod(view.heading_deg + STEER_STEP_DEG, 360.0); });
            break;
        // Battery steps are added to the action's value where the other keys overwrite theirs, so
        // steps gathered in one rider_actions sum up.
        case 'b': link.act([](rider_actions& a) { a.battery_change_pct -= BATTERY_STEP_PCT; }); break;
        case 'B': link.act([](rider_actions& a) { a.battery_change_pct += BATTERY_STEP_PCT; }); break;
        case '1':
        case '2':
        case '3':
        // The digit's distance from '1' is the index: '3' gives PLACES[2]. A new place needs its
        // own case label and a word in the key help.
        case '4': link.act([&](rider_actions& a) { a.place = PLACES[key - '1']; }); break;
        default: break;
    }
    return true;
}

// Takes the terminal; false when there is none to take.
bool start_screen() {
    // initscr would end the program on failure; newterm returns null, which lets run_drive report
    // the terminal and choose the exit status.
    if (newterm(nullptr, stdout, stdin) == nullptr) {
        return false;
    }
    cbreak();
    noecho();
    // Makes the arrow keys arrive as single codes such as KEY_UP instead of escape sequences.
    keypad(stdscr, TRUE);
    curs_set(0);
    // From here getch waits at most this long and then returns ERR, which keeps the drawing loop
    // turning without keys.
    timeout(SCREEN_REFRESH_MS);
    if (has_colors()) {
        start_color();
        // Needed for the -1 backgrounds below, which stand for the terminal's own background.
        use_default_colors();
        init_pair(PAIR_NO_DRIVE, COLOR_RED, -1);
        init_pair(PAIR_NO_PARKING, COLOR_YELLOW, -1);
        init_pair(PAIR_REDUCED, COLOR_CYAN, -1);
        init_pair(PAIR_LAMP_ON, COLOR_BLACK, COLOR_GREEN);
        init_pair(PAIR_VEHICLE, COLOR_WHITE, COLOR_BLUE);
        init_pair(PAIR_DISPLAY, COLOR_GREEN, -1);
    }
    return true;
}

// Shows the ride and reads the keys until the rider quits (the screen is left to
// close after the session is told to stop); false when there is no screen to take.
bool ride_at_the_keys(live_link& link, const std::string& speed_unit, double speed) {
    if (!start_screen()) {
        return false;
    }
    uint64_t last_cycle = 0;
    // A steady clock, so setting the system time neither raises nor hides the warning.
    auto last_progress = std::chrono::steady_clock::now();
    for (;;) {
        const rider_view view = link.view();
        draw(view, speed_unit, speed);
        // A controller that stopped calling the host shows as a frozen cycle count.
        const auto now = std::chrono::steady_clock::now();
        if (view.cycle != last_cycle) {
            last_cycle = view.cycle;
            last_progress = now;
        } else if (now - last_progress > STALL_WARNING) {
            // Drawn after draw, whose erase would wipe it, and therefore needs its own refresh. It
            // goes away on the first redraw after the cycle count moves.
            attron(A_REVERSE);
            put(1, 0, " the controller has not finished a cycle for a while: q quits ");
            attroff(A_REVERSE);
            refresh();
        }
        const int key = getch();
        if (key != ERR && !handle_key(key, link, view)) {
            break;
        }
    }
    return true;
}

// The ride the session starts from: open ground, or the scenario's devices and
// faults without its expectations; EXIT_PASSED, or the exit status of the mistake.
int starting_ride(const drive_request& request, scenario& ride) {
    // The default ride is replaced whole when a scenario file is read, so nothing of open ground
    // mixes into it.
    ride = open_ground();
    if (!request.scenario_file.empty()) {
        try {
            ride = read_scenario_file(request.scenario_file);
        } catch (const scenario_error& error) {
            fmt::print(stderr, "vq-sim: {}\n", error.what());
            return EXIT_USAGE;
        }
        ride.expectations.clear();  // a rider at the keys makes them meaningless
    }
    // About 31 years of ride time, replacing any end the scenario file set.
    ride.end_s = 1.0e9;  // until the rider quits
    // session_scenario writes none of the base's faults or button presses, so a recording could
    // not reproduce a ride that had them.
    if (!request.record_file.empty() && !request.scenario_file.empty()) {
        fmt::print(stderr, "vq-sim: --record records a session from open ground; leave out --scenario\n");
        return EXIT_USAGE;
    }
    return EXIT_PASSED;
}

int write_recording(const drive_request& request, const scenario& ride, const live_link& link,
                    const ride_outcome& outcome) {
    bool battery_changed = false;
    const std::string text = session_scenario(ride, link.recorded(), outcome.summary.duration_s, battery_changed);
    std::ofstream out(request.record_file, std::ios::binary);
    out << text;
    // Closing flushes the buffer, so the test below also catches a failure that shows only at the
    // last write, such as a full disk.
    out.close();
    if (!out) {
        fmt::print(stderr, "vq-sim: cannot write the recording {}\n", request.record_file);
        return EXIT_OUTPUT;
    }
    fmt::print("recorded the session in {}{}\n", request.record_file,
               battery_changed ? " (without the battery changes: a scenario cannot hold them)" : "");
    return EXIT_PASSED;
}

}  // namespace

int run_drive(const drive_request& request) {
    // Without a terminal no key could ever end the ride.
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) {
        fmt::print(stderr, "vq-sim: drive needs a terminal for its keys and screen; to ride without one, use "
                           "'vq-sim run'\n");
        return EXIT_USAGE;
    }
    scenario ride;
    if (const int code = starting_ride(request, ride); code != EXIT_PASSED) {
        return code;
    }

    live_link link;
    if (!request.record_file.empty()) {
        link.record();
    }
    // The session holds a pointer to the link, so the link is declared first and outlives it.
    ride_session session(ride, {.library = request.library, .pace = {true, request.speed}, .live = &link});
    ride_outcome outcome;
    bool no_screen = false;
    try {
        outcome = session.ride([&](hostkit::controller_run& /*run*/) {
            // Without a screen the callback returns at once and the quit request still ends the
            // ride; endwin is skipped because curses never started.
            no_screen = !ride_at_the_keys(link, ride.settings.speed_unit, request.speed);
            session.request_quit();
            if (!no_screen) {
                endwin();
            }
        });
    } catch (const hostkit::load_error& error) {
        fmt::print(stderr, "vq-sim: {}\n", error.what());
        return EXIT_LIBRARY;
    }
    // Tested before the run's end, because this ride too was told to quit and could otherwise pass
    // for a normal one.
    if (no_screen) {
        const char* term = std::getenv("TERM");
        fmt::print(stderr, "vq-sim: drive cannot use this terminal (TERM={})\n", term != nullptr ? term : "");
        return EXIT_USAGE;
    }
    // Stopped is the end that a quit leads to. Any other end returns here, so neither a summary
    // nor a recording is made.
    if (outcome.run.end != hostkit::run_end::stopped) {
        fmt::print(stderr, "vq-sim: the controller {}\n", outcome.run.describe());
        return EXIT_CONTROLLER;
    }
    print_summary(stdout, outcome.summary);
    if (!request.record_file.empty()) {
        return write_recording(request, ride, link, outcome);
    }
    return EXIT_PASSED;
}
}  // namespace vqsim
