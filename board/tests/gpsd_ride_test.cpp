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

// The legs of a ride, released to gpsd a fix every 100 ms for as long as
// the test keeps to a leg: each leg holds fixes for far longer than any wait,
// and next_leg() lets the rest of the current one through at once.
class paced_ride {
public:
    static constexpr int FIXES_PER_LEG = 600;

    paced_ride(const scratch_tree& files, const std::vector<nmea_leg>& legs, uint16_t port)
        : legs_(static_cast<int>(legs.size())) {
        std::vector<nmea_leg> log;
        for (const nmea_leg& leg : legs) {
            log.push_back(held(leg, FIXES_PER_LEG));
        }
        files.write("ride.nmea", nmea_log(log));
        gpsd_ = std::make_unique<gpsd_feed>(gpsd_feed::stepped{}, files.path("ride.nmea"), files.path("gpsfake.log"),
                                            port);
        thread_ = std::thread([this] { pace(); });
    }
    ~paced_ride() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        thread_.join();
    }
    paced_ride(const paced_ride&) = delete;
    paced_ride& operator=(const paced_ride&) = delete;

    void next_leg() {
        const std::lock_guard<std::mutex> lock(mutex_);
        gpsd_->release(2 * (FIXES_PER_LEG - sent_in_leg_));
        sent_in_leg_ = 0;
        ++leg_;
    }

private:
    void pace() {
        for (;;) {
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                if (stop_) {
                    return;
                }
                // The last fix of a leg is kept back for next_leg() to send.
                if (leg_ < legs_ && sent_in_leg_ < FIXES_PER_LEG - 1) {
                    gpsd_->release(2);
                    ++sent_in_leg_;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
    }

    int legs_;
    std::unique_ptr<gpsd_feed> gpsd_;
    std::mutex mutex_;
    int leg_ = 0;
    int sent_in_leg_ = 0;
    bool stop_ = false;
    std::thread thread_;
};

// What the test saw at one moment on the screen and the motor.
struct sample {
    std::optional<double> speed;
    std::optional<uint32_t> motor;
};

// Samples until `done` holds (false if it did not within 30 s), then `extra` more cycles.
bool sample_until(const board_rig& rig, std::vector<sample>& samples, const std::function<bool()>& done,
                  uint64_t extra = 0) {
    const auto take = [&] { samples.push_back({shown_speed(rig.display.last_screen()), rig.motor_value()}); };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        take();
        std::this_thread::sleep_for(5ms);
    }
    const uint64_t until = rig.cycles() + extra;
    while (rig.cycles() < until && std::chrono::steady_clock::now() < deadline) {
        take();
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool shows(const pseudo_terminal& display, const std::string& top, const std::string& bottom) {
    for (const screen& shown : display.screens()) {
        if (shown.top == top && shown.bottom == bottom) {
            return true;
        }
    }
    return false;
}

// Each leg lasts until the test has seen what it waits for, and vq-board can
// only lag behind the leg gpsd was given, never run ahead of it: what the test
// sees during a leg was done under that leg's zone or the one before.
TEST(GpsdRide, ThroughTheThreeZonesTheControllerAppliesEachLimit) {
    // gpsd starts once the splash is over, so that the splash needs no fix.
    const uint16_t port = free_port();
    rig_options options;
    options.gpsd_port = port;
    board_rig rig(options);
    rig.set_throttle(FULL);
    auto board = rig.start();
    ASSERT_TRUE(eventually([&] { return rig.display.last_screen().top == "Speed: 0.0"; }, 30s)) << rig.log();
    // Unlock; full throttle from here on.
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();

    scratch_tree feed_files;
    paced_ride ride(feed_files, {NO_DRIVE, REDUCED_SPEED, OUTSIDE, NO_PARKING}, port);
    const auto gpsfake_said = [&] { return "gpsfake said:\n" + file_text(feed_files.path("gpsfake.log")); };

    // No fix before this leg and the no-drive zone in it: held still, whatever the throttle.
    std::vector<sample> no_drive;
    const std::string fix_given = "position fix (gpsd 127.0.0.1:" + std::to_string(port) + "): working again";
    ASSERT_TRUE(sample_until(rig, no_drive, [&] { return rig.log().find(fix_given) != std::string::npos; }, 100))
        << rig.log() << gpsfake_said();
    for (const sample& s : no_drive) {
        EXPECT_EQ(s.speed.value_or(0.0), 0.0) << "moving in the no-drive zone";
        EXPECT_EQ(s.motor, 0U);
    }

    // Up to the reduced-speed limit and no further, while it lasts.
    ride.next_leg();
    std::vector<sample> reduced;
    ASSERT_TRUE(sample_until(rig, reduced, [&] {
        return shown_speed(rig.display.last_screen()) == 4.0 && rig.motor_value() == 1638U;
    }, 100)) << "the reduced-speed zone's limit was never reached (the motor value for speed 4.0 is 1638)\n"
             << rig.log() << gpsfake_said();
    for (const sample& s : reduced) {
        EXPECT_LE(s.speed.value_or(0.0), 4.0) << "above the reduced-speed limit";
        EXPECT_LE(s.motor.value_or(0), 1638U);
    }

    // Outside the zones the limit is 10.
    ride.next_leg();
    ASSERT_TRUE(eventually([&] { return shown_speed(rig.display.last_screen()).value_or(0.0) > 4.0; }, 30s))
        << rig.log() << gpsfake_said();

    // Locking is refused in the no-parking zone, whatever the speed.
    ride.next_leg();
    ASSERT_TRUE(rig.press_until([&] { return shows(rig.display, "Cannot Lock in a", "No Parking Zone"); })) << rig.log();
    EXPECT_EQ(rig.lamp("locked"), false);

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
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
        text.replace(text.find(line), line.size(), line + "max_age_ms = 500\nhold_ms = 3000\n");
        rig.tree.write("board.toml", text);
    }
    rig.set_throttle(FULL);
    auto board = rig.start();
    ASSERT_TRUE(eventually([&] { return rig.display.last_screen().top == "Speed: 0.0"; }, 30s)) << rig.log();
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();
    ASSERT_TRUE(rig.wait_cycles(50));
    EXPECT_EQ(rig.motor_value(), 0U) << "rode without a fix";
    const std::string absent = "position receiver (gpsd 127.0.0.1:" + std::to_string(port) + "): gpsd is not running";
    EXPECT_NE(rig.log().find(absent), std::string::npos) << rig.log();
    EXPECT_EQ(rig.log().find(absent), rig.log().rfind(absent)) << "told more than once:\n" << rig.log();

    scratch_tree feed_files;
    feed_files.write("ride.nmea", nmea_log({held(OUTSIDE, 600)}));  // longer than any wait
    auto gpsd = std::make_unique<gpsd_feed>(feed_files.path("ride.nmea"), 0.05, feed_files.path("gpsfake.log"), port);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() > 1000U; }, 30s)) << rig.log();
    EXPECT_NE(rig.log().find("position receiver (gpsd 127.0.0.1:" + std::to_string(port) + "): working again"),
              std::string::npos)
        << rig.log();

    gpsd.reset();  // gpsd stops: the last fix is held a while, then the vehicle is held
    ASSERT_TRUE(eventually([&] { return rig.log().find("gpsd went away") != std::string::npos; }, 30s)) << rig.log();
    EXPECT_GT(rig.motor_value(), 0U) << "the held fix should ride through a short absence";
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == 0U; }, 30s)) << rig.log();
    EXPECT_NE(rig.log().find("position fix ("), std::string::npos) << rig.log();

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
}

TEST(EndToEndRide, UnlockRideARefusalAndLockOnRealTime) {
    scratch_tree feed_files;
    feed_files.write("ride.nmea", nmea_log({held(OUTSIDE, 600)}));  // longer than any wait
    gpsd_feed gpsd(feed_files.path("ride.nmea"), 0.1, feed_files.path("gpsfake.log"));
    rig_options options;
    options.gpsd_port = gpsd.port();
    options.wait_short_us = 100.0;  // the board's own default: cycles of about 30 ms
    board_rig rig(options);
    auto board = rig.start();

    ASSERT_TRUE(eventually([&] { return shows(rig.display, "Speed: 0.0", "Battery: 100.0%"); }, 30s)) << rig.log();
    EXPECT_EQ(rig.lamp("locked"), true);
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();

    // Ride off; the battery sags below 90 % on the way.
    rig.set_throttle(FULL);
    rig.set_battery(3500);
    ASSERT_TRUE(eventually([&] { return shown_speed(rig.display.last_screen()).value_or(0.0) >= 1.5; }, 30s))
        << rig.log();
    EXPECT_TRUE(eventually([&] { return rig.alert_text() == "Battery low"; }, 30s)) << rig.alert_text();

    // Too fast to lock: refused, still unlocked.
    ASSERT_TRUE(rig.press_until([&] { return rig.display.last_screen().top == "Too fast to lock"; })) << rig.log();
    EXPECT_EQ(rig.lamp("unlocked"), true);

    // Slow to a stop, then lock.
    rig.set_throttle(0);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == 0U && rig.display.last_screen().top == "Speed: 0.0"; }, 30s))
        << rig.log();
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("locked") == true; })) << rig.log();
    EXPECT_EQ(rig.lamp("unlocked"), false);

    board->signal(SIGUSR1);
    ASSERT_TRUE(eventually([&] { return rig.log().find("cycle period over") != std::string::npos; }, 30s)) << rig.log();
    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
    const std::string log = rig.log();
    // Printed for bench/README.md: the cycle period of this ride, at exit.
    const size_t last = log.rfind("cycle period over");
    ASSERT_NE(last, std::string::npos);
    std::cout << "end-to-end ride, " << log.substr(last, log.find('\n', last) - last) << '\n';
}

}  // namespace
}  // namespace vqboard::testing
