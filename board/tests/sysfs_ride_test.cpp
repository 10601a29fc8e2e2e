// vq-board on a sysfs-layout tree, pseudo-terminals and a serial position
// receiver: the rider's inputs go in through the tree, the outputs come back
// from it, and a device that fails holds the vehicle safe until it returns.
#include <gtest/gtest.h>

#include <csignal>

#include "board/tests/support/board_rig.h"

namespace vqboard::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t FULL = 4095;

bool shows(const pseudo_terminal& display, const std::string& top, const std::string& bottom = "") {
    for (const screen& shown : display.screens()) {
        if (shown.top == top && (bottom.empty() || shown.bottom == bottom)) {
            return true;
        }
    }
    return false;
}

TEST(SysfsRide, RiderInputsGoInThroughTheTreeAndOutputsComeBack) {
    board_rig rig;
    rig.receiver->set_fix(38.90, -77.00);  // outside every zone
    auto board = rig.start();

    // The splash, then the dashboard; locked: lamp on, motor 0 even at full throttle.
    ASSERT_TRUE(eventually([&] { return shows(rig.display, "Speed: 0.0", "Battery: 100.0%"); }, 30s)) << rig.log();
    EXPECT_TRUE(shows(rig.display, "Starting up..."));
    // The cycle refreshes the display before it sets the lamps: let it end.
    ASSERT_TRUE(rig.wait_cycles(2));
    EXPECT_EQ(rig.lamp("locked"), true);
    EXPECT_EQ(rig.lamp("unlocked"), false);
    rig.set_throttle(FULL);
    ASSERT_TRUE(rig.wait_cycles(50));
    EXPECT_EQ(rig.motor_value(), 0U);

    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; }));
    ASSERT_TRUE(rig.wait_cycles(2));  // the locked lamp is set just after the unlocked one
    EXPECT_EQ(rig.lamp("locked"), false);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == FULL; }, 30s)) << rig.log();
    EXPECT_TRUE(shows(rig.display, "Speed: 10.0"));
    EXPECT_EQ(rig.tree.read("pwm/pwmchip0/pwm0/enable"), "1");
    EXPECT_EQ(rig.tree.read("pwm/pwmchip0/pwm0/period"), std::to_string(FULL * DUTY_PER_MOTOR_UNIT));

    // Half throttle on a raw channel mapped 0..4095: half the motor.
    rig.set_throttle(FULL / 2);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == FULL / 2; }, 30s)) << rig.motor_value().value_or(0);

    // Draining the battery below 90 % sends the alert once.
    rig.set_battery(3000);
    ASSERT_TRUE(eventually([&] { return rig.alert_text() == "Battery low"; }, 30s)) << rig.alert_text();
    EXPECT_TRUE(eventually([&] { return rig.display.last_screen().bottom == "Battery: 73.3%"; }, 30s));

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
    EXPECT_EQ(rig.motor_value(), 0U);
    EXPECT_EQ(rig.lamp("locked"), true);
    EXPECT_EQ(rig.lamp("unlocked"), false);
    EXPECT_NE(rig.log().find("stopped by SIGTERM"), std::string::npos) << rig.log();
    EXPECT_NE(rig.log().find("cycle period over"), std::string::npos) << rig.log();
}

TEST(SysfsRide, AFailingDeviceHoldsTheVehicleSafeUntilItReturns) {
    board_rig rig;
    rig.receiver->set_fix(38.90, -77.00);
    auto board = rig.start();
    ASSERT_TRUE(eventually([&] { return shows(rig.display, "Speed: 0.0"); }, 30s)) << rig.log();
    rig.set_throttle(FULL);
    ASSERT_TRUE(rig.press_until([&] { return rig.lamp("unlocked") == true; })) << rig.log();
    // At full speed, so that coming to rest takes some 500 cycles.
    ASSERT_TRUE(eventually([&] { return rig.motor_value() == FULL; }, 30s)) << rig.log();

    // The throttle's channel goes away: logged once, motor 0 at once (the
    // cycle reading it writes 0, and it ends before the next two).
    rig.tree.remove("iio/in_voltage0_raw");
    ASSERT_TRUE(rig.wait_cycles(3));
    EXPECT_EQ(rig.motor_value(), 0U);
    ASSERT_TRUE(rig.wait_cycles(30));
    const std::string log = rig.log();
    const std::string fault = "throttle (" + rig.tree.path("iio") + "/in_voltage0_raw): cannot open";
    EXPECT_NE(log.find(fault), std::string::npos) << log;
    EXPECT_EQ(log.find(fault), log.rfind(fault)) << "logged more than once:\n" << log;
    EXPECT_EQ(rig.motor_value(), 0U);

    // Back, at full throttle: no surge to the speed the fault began at; the
    // vehicle comes to rest first, then rides again.
    const size_t told = rig.log().size();  // the log may tell of the fix's first cycles already
    rig.set_throttle(FULL);
    const std::string back = "throttle (" + rig.tree.path("iio") + "/in_voltage0_raw): working again";
    ASSERT_TRUE(eventually([&] { return rig.log().find(back, told) != std::string::npos; }, 30s)) << rig.log();
    EXPECT_EQ(rig.motor_value(), 0U);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() > 1000U; }, 30s)) << rig.log();

    // A receiver that stops answering: the last fix is held, then NaN and the throttle reads 0.
    const size_t before_silence = rig.log().size();
    rig.receiver->set_silent(true);
    ASSERT_TRUE(eventually([&] { return rig.log().find("position fix", before_silence) != std::string::npos; }, 30s))
        << rig.log();
    ASSERT_TRUE(rig.wait_cycles(3));
    EXPECT_EQ(rig.motor_value(), 0U) << rig.log();
    rig.receiver->set_silent(false);
    ASSERT_TRUE(eventually([&] { return rig.motor_value() > 1000U; }, 30s)) << rig.log();
    EXPECT_NE(rig.log().find("position receiver ("), std::string::npos) << rig.log();

    // The display's terminal goes away: logged, held safe.
    rig.display.hang_up();
    ASSERT_TRUE(eventually([&] { return rig.log().find("display (") != std::string::npos; }, 30s)) << rig.log();
    ASSERT_TRUE(rig.wait_cycles(3));
    EXPECT_EQ(rig.motor_value(), 0U);

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
}

}  // namespace
}  // namespace vqboard::testing
