// vq-board with a real gpsd, fed by gpsfake from an NMEA log the test
// writes: a ride through the three zones, checking the limits the controller
// applied from what the display showed and the motor's duty cycle; and one
// end-to-end ride on real time with every part at once.
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

#include "board/tests/support/board_rig.h"
#include "board/tests/support/gpsd_feed.h"
#include "hostkit/vehicle_facts.h"

namespace vqboard::testing {
namespace {

using namespace std::chrono_literals;
using hostkit::zone;

constexpr uint32_t FULL = 4095;
constexpr nmea_leg NO_DRIVE{38.8960, -77.0365, 0};
constexpr nmea_leg REDUCED_SPEED{38.8800, -77.0420, 0};
constexpr nmea_leg OUTSIDE{38.9100, -77.0000, 0};
constexpr nmea_leg NO_PARKING{38.8900, -77.0300, 0};

nmea_leg held(nmea_leg leg, int fixes) {
    leg.fixes = fixes;
    return leg;
}

// What the test saw at one moment: the zone of gpsd's fix, the screen, the motor.
struct sample {
    zone area;
    std::optional<double> speed;
    std::optional<uint32_t> motor;
};

bool shows(const pseudo_terminal& display, const std::string& top, const std::string& bottom) {
    for (const screen& shown : display.screens()) {
        if (shown.top == top && shown.bottom == bottom) {
            return true;
        }
    }
    return false;
}

TEST(GpsdRide, ThroughTheThreeZonesTheControllerAppliesEachLimit) {
    // gpsd starts once the splash is over, so that the ride's legs can be short.
    const uint16_t port = free_port();
    rig_options options;
    options.gpsd_port = port;
    board_rig rig(options);
    rig.set_throttle(FULL);
    auto board = rig.start();
    ASSERT_TRUE(eventually([&] { return rig.display.last_screen().top == "Speed: 0.0"; }, 8s)) << rig.log();
    // Unlock; full throttle from here on.
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();

    // A fix every 0.1 s (two sentences of 0.05 s); the reduced-speed leg leaves time to ramp to 4.0 (200
    // cycles) even on a loaded machine.
    rig.tree.write("ride.nmea", nmea_log({held(NO_DRIVE, 10), held(REDUCED_SPEED, 40), held(OUTSIDE, 15),
                                          held(NO_PARKING, 60)}));
    gpsd_feed gpsd(rig.tree.path("ride.nmea"), 0.05, rig.tree.path("gpsfake.log"), port);
    gpsd_watcher watcher(port);

    std::vector<sample> samples;
    zone last_zone = zone::none;
    auto since = std::chrono::steady_clock::now();
    const auto deadline = since + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto fix = watcher.latest();
        const zone area = fix ? hostkit::zone_at(fix->latitude, fix->longitude) : zone::none;
        if (area != last_zone) {
            last_zone = area;
            since = std::chrono::steady_clock::now();
        }
        samples.push_back({area, shown_speed(rig.display.last_screen()), rig.motor_value()});
        if (area == zone::no_parking && std::chrono::steady_clock::now() - since > 1s) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(last_zone, zone::no_parking) << "gpsd never gave the last leg; gpsfake said:\n"
                                           << file_text(rig.tree.path("gpsfake.log"));

    double top_in_reduced = 0.0;
    double top_outside = 0.0;
    bool saw_no_drive = false;
    for (const sample& s : samples) {
        if (!s.speed) {
            continue;
        }
        if (s.area == zone::no_drive) {
            saw_no_drive = true;
            EXPECT_EQ(*s.speed, 0.0) << "moving in the no-drive zone";
            EXPECT_EQ(s.motor, 0U);
        } else if (s.area == zone::reduced_speed) {
            EXPECT_LE(*s.speed, 4.0) << "above the reduced-speed limit";
            top_in_reduced = std::max(top_in_reduced, *s.speed);
        } else if (s.area == zone::none) {
            top_outside = std::max(top_outside, *s.speed);
        }
    }
    EXPECT_TRUE(saw_no_drive);
    EXPECT_EQ(top_in_reduced, 4.0) << "the reduced-speed zone's limit was never reached";
    EXPECT_GT(top_outside, 4.0) << "outside the zones the limit is 10";
    uint32_t top_motor_in_reduced = 0;
    for (const sample& s : samples) {
        if (s.area == zone::reduced_speed && s.motor) {
            top_motor_in_reduced = std::max(top_motor_in_reduced, *s.motor);
        }
    }
    EXPECT_EQ(top_motor_in_reduced, 1638U) << "the motor value for speed 4.0";

    // Locking is refused in the no-parking zone, whatever the speed.
    ASSERT_TRUE(rig.press_until([&] { return shows(rig.display, "Cannot Lock in a", "No Parking Zone"); })) << rig.log();
    EXPECT_EQ(rig.lamp("locked"), false);

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(5s), 0) << rig.log();
}

// gpsd not there when vq-board starts, coming later, then going away: each
// told once; the last fix rides through a short absence, a long one holds the vehicle.
TEST(GpsdRide, GpsdStartingLateAndGoingAwayIsToldAndRiddenThrough) {
    const uint16_t port = free_port();
    rig_options options;
    options.gpsd_port = port;
    board_rig rig(options);
    {  // a shorter hold, for a shorter test
        std::string text = file_text(rig.board_file);
        const std::string line = "port = " + std::to_string(port) + "\n";
        text.replace(text.find(line), line.size(), line + "max_age_ms = 500\nhold_ms = 1000\n");
        rig.tree.write("board.toml", text);
    }
    rig.set_throttle(FULL);
    auto board = rig.start();
    ASSERT_TRUE(eventually([&] { return rig.display.last_screen().top == "Speed: 0.0"; }, 8s)) << rig.log();
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rig.motor_value(), 0U) << "rode without a fix";
    const std::string absent = "position receiver (gpsd 127.0.0.1:" + std::to_string(port) + "): gpsd is not running";
    EXPECT_NE(rig.log().find(absent), std::string::npos) << rig.log();
    EXPECT_EQ(rig.log().find(absent), rig.log().rfind(absent)) << "told more than once:\n" << rig.log();

    scratch_tree feed_files;
    feed_files.write("ride.nmea", nmea_log({held(OUTSIDE, 100)}));
    auto gpsd = std::make_unique<gpsd_feed>(feed_files.path("ride.nmea"), 0.05, feed_files.path("gpsfake.log"), port);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() > 1000U; }, 8s)) << rig.log();
    EXPECT_NE(rig.log().find("position receiver (gpsd 127.0.0.1:" + std::to_string(port) + "): working again"),
              std::string::npos)
        << rig.log();

    gpsd.reset();  // gpsd stops: the last fix is held a while, then the vehicle is held
    ASSERT_TRUE(eventually([&] { return rig.log().find("gpsd went away") != std::string::npos; }, 2s)) << rig.log();
    EXPECT_GT(rig.motor_value(), 0U) << "the held fix should ride through a short absence";
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == 0U; }, 4s)) << rig.log();
    EXPECT_NE(rig.log().find("position fix ("), std::string::npos) << rig.log();

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(5s), 0) << rig.log();
}

TEST(EndToEndRide, UnlockRideARefusalAndLockOnRealTime) {
    scratch_tree feed_files;
    feed_files.write("ride.nmea", nmea_log({held(OUTSIDE, 200)}));
    gpsd_feed gpsd(feed_files.path("ride.nmea"), 0.1, feed_files.path("gpsfake.log"));
    rig_options options;
    options.gpsd_port = gpsd.port();
    options.wait_short_us = 100.0;  // the board's own default: cycles of about 30 ms
    board_rig rig(options);
    auto board = rig.start();

    ASSERT_TRUE(eventually([&] { return shows(rig.display, "Speed: 0.0", "Battery: 100.0%"); }, 8s)) << rig.log();
    EXPECT_EQ(rig.lamp("locked"), true);
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();

    // Ride off; the battery sags below 90 % on the way.
    rig.set_throttle(FULL);
    rig.set_battery(3500);
    ASSERT_TRUE(eventually([&] { return shown_speed(rig.display.last_screen()).value_or(0.0) >= 1.5; }, 5s))
        << rig.log();
    EXPECT_TRUE(eventually([&] { return rig.alert_text() == "Battery low"; }, 2s)) << rig.alert_text();

    // Too fast to lock: refused, still unlocked.
    ASSERT_TRUE(rig.press_until([&] { return rig.display.last_screen().top == "Too fast to lock"; })) << rig.log();
    EXPECT_EQ(rig.lamp("unlocked"), true);

    // Slow to a stop, then lock.
    rig.set_throttle(0);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == 0U && rig.display.last_screen().top == "Speed: 0.0"; }, 8s))
        << rig.log();
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("locked") == true; })) << rig.log();
    EXPECT_EQ(rig.lamp("unlocked"), false);

    board->signal(SIGUSR1);
    ASSERT_TRUE(eventually([&] { return rig.log().find("cycle period over") != std::string::npos; }, 2s)) << rig.log();
    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(5s), 0) << rig.log();
    const std::string log = rig.log();
    // Printed for bench/README.md: the cycle period of this ride, at exit.
    const size_t last = log.rfind("cycle period over");
    ASSERT_NE(last, std::string::npos);
    std::cout << "end-to-end ride, " << log.substr(last, log.find('\n', last) - last) << '\n';
}

}  // namespace
}  // namespace vqboard::testing
