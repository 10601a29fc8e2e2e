// Each device backend on its own, in this process: how readings map to the
// controller's counts, what reaches the files and lines, what a missing or
// broken device does, and the position receiver's hold-then-NaN policy.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <limits>
#include <thread>

#include "board/devices/byte_links.h"
#include "board/devices/fix_keeper.h"
#include "board/devices/gpio_chardev.h"
#include "board/devices/gpio_sysfs.h"
#include "board/devices/iio_adc.h"
#include "board/devices/iio_dac.h"
#include "board/devices/pwm_motor.h"
#include "board/host/board_clock.h"
#include "board/service/cycle_statistics.h"
#include "board/tests/support/pseudo_terminal.h"
#include "board/tests/support/scratch_tree.h"

namespace vqboard {
namespace {

using testing::scratch_tree;

// Log lines go to a file of the test's own, so they can be read back.
class logged_device : public ::testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // as vq-board has it: a FIFO's reader leaving is a write error
        // tmpfile() deletes its file when it is closed, so TearDown has nothing to remove.
        log_ = std::tmpfile();
        device_status::set_log(log_);
    }
    void TearDown() override {
        // Point the log back at stderr before closing, or a device reporting later would write to
        // a closed stream.
        device_status::set_log(stderr);
        std::fclose(log_);
    }
    // Reads the log from its start to its end. The read stops at end of file, where later log
    // lines are then appended, so a test can call this more than once and get the whole log each
    // time.
    std::string log_text() const {
        std::fflush(log_);
        std::rewind(log_);
        std::string text;
        for (int c = std::fgetc(log_); c != EOF; c = std::fgetc(log_)) {
            text += static_cast<char>(c);
        }
        return text;
    }
    std::FILE* log_ = nullptr;
    scratch_tree tree;
};

// One reading on a range and the count expected for it. low may be greater than high, which makes
// the count fall as the reading rises.
struct range_case {
    double reading, low, high;
    uint32_t count;
};

TEST(AdcRange, MapsLinearlyAndClampsAtBothEnds) {
    // 2525 is halfway from 850 to 4200: 0.5 * 4095 = 2047.5, rounded up to 2048. On the reversed
    // range, 1000 lies 3095 of the 4095 steps down from 4095, so it counts 3095. A reading beyond
    // either end takes that end's count, and NaN takes 0.
    const range_case cases[] = {
        {850, 850, 4200, 0},     {4200, 850, 4200, 4095},  {2525, 850, 4200, 2048}, {100, 850, 4200, 0},
        {5000, 850, 4200, 4095}, {0, 4095, 0, 4095},       {4095, 4095, 0, 0},      {1000, 4095, 0, 3095},
        {std::numeric_limits<double>::quiet_NaN(), 0, 4095, 0}, {2047.4, 0, 4095, 2047},
    };
    for (const range_case& row : cases) {
        EXPECT_EQ(count_on_range(row.reading, row.low, row.high), row.count)
            << row.reading << " on [" << row.low << ", " << row.high << "]";
    }
}

TEST_F(logged_device, AdcWithScaleReadsMillivoltsAndLogsAReadErrorOnce) {
    tree.write("iio/in_voltage0_raw", "1000");
    tree.write("iio/in_voltage_scale", "2.5");  // shared by the channels
    // Channel 0, scaled to millivolts, with 0 to 5000 mV spread over the counts 0 to 4095.
    adc_channel_config config{tree.path("iio"), 0, true, 0.0, 5000.0};
    device_status status("throttle", "iio");
    auto adc = open_iio_adc(config, status);
    // 1000 * 2.5 = 2500 mV, half the range, and 2047.5 rounds to 2048.
    EXPECT_EQ(adc->read_count(), 2048U);  // 2500 mV of 5000
    tree.write("iio/in_voltage0_scale", "1.25");  // a channel's own scale wins, once read again
    tree.remove("iio/in_voltage0_raw");
    EXPECT_EQ(adc->read_count(), std::nullopt);
    // The second failure in a row must add no log line; the exact comparison of the log below
    // would catch a repeat.
    EXPECT_EQ(adc->read_count(), std::nullopt);
    EXPECT_FALSE(status.healthy());
    tree.write("iio/in_voltage0_raw", "4000");
    EXPECT_EQ(adc->read_count(), 4095U);  // 5000 mV
    EXPECT_TRUE(status.healthy());
    const std::string log = log_text();
    // Compared whole, so the log holds exactly one line for the failure and one for the recovery,
    // however many reads came between.
    EXPECT_EQ(log, "vq-board: throttle (iio): cannot open " + tree.path("iio/in_voltage0_raw") +
                       ": No such file or directory; the vehicle is held safe until it works again\n"
                       "vq-board: throttle (iio): working again\n");
}

TEST_F(logged_device, AdcWithoutItsScaleFileDoesNotOpen) {
    // The raw file is there, but neither the channel's own scale file nor a shared one, so the
    // missing scale alone must stop the open.
    tree.write("iio/in_voltage3_raw", "1");
    device_status status("battery", "iio");
    EXPECT_THROW(open_iio_adc({tree.path("iio"), 3, true, 0.0, 1.0}, status), device_error);
}

TEST_F(logged_device, SysfsLinesHonourActiveLow) {
    for (const bool active_low : {false, true}) {
        tree.write("button/value", "1");
        // Starts as an output so that the "in" expected below can only come from opening the
        // input.
        tree.write("button/direction", "out");
        tree.write("lamp/value", "0");
        gpio_line_config button{gpio_line_config::backend_kind::sysfs, "", 0, tree.path("button"), active_low};
        gpio_line_config lamp{gpio_line_config::backend_kind::sysfs, "", 0, tree.path("lamp"), active_low};
        device_status button_status("button", "b");
        device_status lamp_status("lamp", "l");
        auto input = open_sysfs_input(button, button_status);
        auto output = open_sysfs_output(lamp, lamp_status);
        EXPECT_EQ(tree.read("button/direction"), "in");
        // The file holds 1: an active-high button reads true, an active-low one false. With 0 in
        // the file both answers swap.
        EXPECT_EQ(input->read(), !active_low);
        tree.write("button/value", "0");
        EXPECT_EQ(input->read(), active_low);
        EXPECT_TRUE(output->write(true));
        // Active-low turns "on" into a 0 in the file, the same inversion the input makes.
        EXPECT_EQ(tree.read("lamp/value"), active_low ? "0" : "1");
        tree.write("button/value", "maybe");
        // A value that is neither 0 nor 1 gives no answer at all, so a caller cannot mistake it
        // for a released button.
        EXPECT_EQ(input->read(), std::nullopt);
        EXPECT_NE(log_text().find("holds 'maybe', not 0 or 1"), std::string::npos);
    }
}

TEST_F(logged_device, PwmMotorSetsItsChannelUpAndWritesTheDutyOnChange) {
    // Leftovers of an earlier user: a running duty, another period and the channel disabled.
    // Opening has to replace all three, with the duty at 0 before the motor is first written.
    tree.write("pwm/pwm1/duty_cycle", "7000");
    tree.write("pwm/pwm1/period", "10000");
    tree.write("pwm/pwm1/enable", "0");
    motor_config config;
    config.chip = tree.path("pwm");
    config.channel = 1;
    // 4095 * 10, so one count of the motor value is 10 ns of duty and 1638 gives 16380.
    config.period_ns = 40950;
    device_status status("motor", "pwm");
    auto motor = open_pwm_motor(config, status);
    EXPECT_EQ(tree.read("pwm/pwm1/duty_cycle"), "0");
    EXPECT_EQ(tree.read("pwm/pwm1/period"), "40950");
    EXPECT_EQ(tree.read("pwm/pwm1/enable"), "1");
    EXPECT_TRUE(motor->write(1638));
    EXPECT_EQ(tree.read("pwm/pwm1/duty_cycle"), "16380");
    EXPECT_TRUE(motor->write(9000));  // beyond full scale: the whole period, never more
    EXPECT_EQ(tree.read("pwm/pwm1/duty_cycle"), "40950");
    // Changes the file behind the motor's back. Writing 9000 again must leave 123 there, which
    // shows that the repeated value never reached the file.
    tree.write("pwm/pwm1/duty_cycle", "123");  // written only on a change
    EXPECT_TRUE(motor->write(9000));
    EXPECT_EQ(tree.read("pwm/pwm1/duty_cycle"), "123");
    // Rounded to the nearest nanosecond: 50000 / 4095 = 12.2 gives 12, and 4094 * 50000 / 4095 =
    // 49987.8 gives 49988, where cutting off the fraction would give 49987.
    EXPECT_EQ(duty_for_value(1, 50000), 12U);
    EXPECT_EQ(duty_for_value(4094, 50000), 49988U);
}

TEST_F(logged_device, PwmMotorExportsAChannelThatIsNotThere) {
    // A plain file takes the channel number, but no kernel stands behind it to create pwm2. The
    // open must therefore write "2" and then give up with an error.
    tree.write("pwm/export", "");
    motor_config config;
    config.chip = tree.path("pwm");
    config.channel = 2;
    device_status status("motor", "pwm");
    try {
        (void)open_pwm_motor(config, status);
        FAIL() << "opened a channel that never appeared";
    } catch (const device_error& error) {
        EXPECT_EQ(tree.read("pwm/export"), "2");
        EXPECT_NE(std::string(error.what()).find("exported pwm2 but"), std::string::npos) << error.what();
    }
}

TEST_F(logged_device, DacMapsTheMotorOntoItsRawRange) {
    tree.write("dac/out_voltage0_raw", "999");
    motor_config config;
    config.backend = motor_config::backend_kind::dac;
    config.device = tree.path("dac");
    config.range_low = 200;
    config.range_high = 1000;
    device_status status("motor", "dac");
    auto motor = open_iio_dac(config, status);
    EXPECT_EQ(tree.read("dac/out_voltage0_raw"), "200");  // the motor's 0 at open
    EXPECT_TRUE(motor->write(4095));
    EXPECT_EQ(tree.read("dac/out_voltage0_raw"), "1000");
    EXPECT_TRUE(motor->write(2048));
    // 200 + 2048 / 4095 * 800 = 600.1, rounded to 600.
    EXPECT_EQ(tree.read("dac/out_voltage0_raw"), "600");
    // A value above 4095 is held to the top of the raw range.
    EXPECT_EQ(dac_raw_for_value(50000, 0, 4095), 4095);
}

// No GPIO chip exists on the machines the tests run on, so libgpiod is
// tested up to its error paths: each names the chip or line and the reason.
TEST_F(logged_device, GpiodReportsAChipOrLineItCannotHave) {
    tree.write("not-a-chip", "");
    struct gpiod_case {
        std::string chip;
        std::string message;
    };
    const gpiod_case cases[] = {
        {"gpiochip0", "cannot open GPIO chip 'gpiochip0': No such file or directory"},
        {"/dev/gpiochip9", "cannot open GPIO chip '/dev/gpiochip9': No such file or directory"},
        {"/dev/null", "cannot open GPIO chip '/dev/null'"},
        {tree.path("not-a-chip"), "cannot open GPIO chip '" + tree.path("not-a-chip") + "'"},
    };
    for (const gpiod_case& row : cases) {
        gpio_line_config line{gpio_line_config::backend_kind::gpiod, row.chip, 4, "", true};
        device_status status("button", row.chip);
        // Input and output open through different functions, and both must report the same error.
        for (const bool output : {false, true}) {
            try {
                if (output) {
                    (void)open_gpiod_output(line, status);
                } else {
                    (void)open_gpiod_input(line, status);
                }
                FAIL() << "opened " << row.chip;
            } catch (const device_error& error) {
                // rfind with position 0 matches only at the start of the text. The rows for things
                // that exist but are no chip can therefore leave out the system's reason.
                EXPECT_EQ(std::string(error.what()).rfind("button (" + row.chip + "): " + row.message, 0), 0U)
                    << error.what();
            }
        }
    }
}

TEST_F(logged_device, TtyLinkSendsTheBytesUnchanged) {
    testing::pseudo_terminal terminal;
    device_status status("display", terminal.slave_path());
    auto display = open_byte_link({serial_link_config::backend_kind::tty, terminal.slave_path(), 9600}, status);
    // Raw mode: CR, LF and the command byte go through untranslated.
    const std::vector<uint8_t> sent = {0xFE, 0x01, 'A', 0x0D, 0x0A, 'B', 0x00, 0xFF};
    for (const uint8_t byte : sent) {
        EXPECT_TRUE(display->put(byte));
    }
    // The bytes cross the terminal asynchronously, so poll until as many have come as were sent,
    // then compare them all. A line feed turned into CR LF would make the comparison fail.
    ASSERT_TRUE([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (terminal.bytes().size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return terminal.bytes() == sent;
    }());
}

TEST_F(logged_device, TtyThatIsNotOneDoesNotOpen) {
    // One path exists but is no terminal, the other does not exist; both must fail at open, not at
    // the first byte.
    tree.write("plain", "");
    device_status status("display", "plain");
    EXPECT_THROW(open_byte_link({serial_link_config::backend_kind::tty, tree.path("plain"), 9600}, status),
                 device_error);
    EXPECT_THROW(open_byte_link({serial_link_config::backend_kind::tty, tree.path("missing"), 9600}, status),
                 device_error);
}

TEST_F(logged_device, FifoWithoutAReaderLosesBytesUntilOneComes) {
    tree.make_fifo("alert");
    device_status status("alert", "fifo", false);
    auto alert = open_byte_link({serial_link_config::backend_kind::fifo, tree.path("alert"), 0}, status);
    // Opening succeeded without a reader; only the bytes fail. Both are lost, but the log below
    // has a single line for them.
    EXPECT_FALSE(alert->put('x'));
    EXPECT_FALSE(alert->put('y'));
    // O_NONBLOCK lets the open return at once. A blocking one could wait for a writer, and this
    // thread is the one that writes.
    const int reader = open(tree.path("alert").c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_TRUE(alert->put('B'));
    char received = 0;
    EXPECT_EQ(read(reader, &received, 1), 1);
    // The first byte to arrive is B, so x and y were dropped and not queued for the reader.
    EXPECT_EQ(received, 'B');
    close(reader);
    // With SIGPIPE ignored in SetUp, this write returns an error instead of ending the test
    // process.
    EXPECT_FALSE(alert->put('z'));  // the reader left
    EXPECT_EQ(log_text(), "vq-board: alert (fifo): nobody reads " + tree.path("alert") +
                              "; its bytes are lost\nvq-board: alert (fifo): working again\n"
                              "vq-board: alert (fifo): the reader of " + tree.path("alert") + " went away\n");
}

TEST(FixKeeper, FreshThenHeldThenNaN) {
    fix_keeper keeper(1000, 2000);  // lost 1 s after the fix, held 2 s more
    EXPECT_EQ(keeper.answer(0).kind, fix_kind::none);
    EXPECT_TRUE(std::isnan(keeper.answer(0).latitude));
    keeper.got_fix(38.88, -77.04, 10'000);
    struct moment {
        int64_t at_ms;
        fix_kind kind;
    };
    // Both limits are inclusive. The fix of 10'000 is fresh up to 11'000 and held up to 13'000;
    // one millisecond past each, the answer drops a step.
    for (const moment& row : {moment{10'000, fix_kind::fresh}, moment{11'000, fix_kind::fresh},
                              moment{11'001, fix_kind::held}, moment{13'000, fix_kind::held},
                              moment{13'001, fix_kind::none}}) {
        const fix_answer answer = keeper.answer(row.at_ms);
        EXPECT_EQ(answer.kind, row.kind) << row.at_ms;
        if (row.kind != fix_kind::none) {
            EXPECT_EQ(answer.latitude, 38.88);
            EXPECT_EQ(answer.longitude, -77.04);
        }
    }
}

TEST(FixKeeper, AReceiverSayingNoFixStartsTheHoldAtOnce) {
    fix_keeper keeper(1000, 500);
    keeper.got_fix(1.0, 2.0, 0);
    keeper.lost_fix(100);
    // Were the hold restarted here, it would last until 900; counted from 100 it ends at 600.
    // Without any report of a loss the fix would have stayed fresh until 1000.
    keeper.lost_fix(400);  // the hold counts from the first
    EXPECT_EQ(keeper.answer(100).kind, fix_kind::fresh);
    EXPECT_EQ(keeper.answer(101).kind, fix_kind::held);
    EXPECT_EQ(keeper.answer(600).kind, fix_kind::held);
    EXPECT_EQ(keeper.answer(601).kind, fix_kind::none);
    // A new fix after the hold ran out clears the earlier loss and is fresh at once.
    keeper.got_fix(3.0, 4.0, 700);
    EXPECT_EQ(keeper.answer(700).latitude, 3.0);
    EXPECT_EQ(keeper.answer(700).kind, fix_kind::fresh);
}

TEST(BoardClock, StartsWhereAskedAndWrapsAt32Bits) {
    const std::atomic<bool> running{false};
    // The count reaches 0 again 21 ms after this start, so the 40 ms wait below is sure to cross
    // the wrap.
    board_clock clock(UINT32_MAX - 20, 100.0);
    const uint32_t first = clock.now_ms();
    EXPECT_GE(first, UINT32_MAX - 20);
    clock.wait_ms(40, running);
    const uint32_t later = clock.now_ms();
    EXPECT_LT(later, first) << "wrapped past 2^32";
    // Unsigned subtraction gives the elapsed time across the wrap: from UINT32_MAX - 20 to 19 is
    // 40.
    EXPECT_GE(static_cast<uint32_t>(later - first), 40U);
}

TEST(BoardClock, AStopEndsAWaitAtOnce) {
    // The flag is already set before the wait begins, so the wait has to look at it and not only
    // at the time.
    const std::atomic<bool> stopping{true};
    board_clock clock(std::nullopt, 100.0);
    const int64_t start = monotonic_ns();
    clock.wait_ms(60'000, stopping);  // a minute, cut short: well within half of it however loaded the machine
    EXPECT_LT(monotonic_ns() - start, 30'000'000'000);
}

TEST(CycleStatistics, SummarisesPeriodsAndCountsOverruns) {
    cycle_statistics statistics(50);
    // With nothing recorded there is no minimum or mean to print, and the text says so instead.
    EXPECT_EQ(describe(statistics.summary()), "cycle period: no cycle completed yet");
    for (int cycle = 0; cycle < 990; ++cycle) {
        // Periods are recorded in nanoseconds and summarised in milliseconds: 30'000'000 is 30 ms,
        // below the 50 ms limit, and the 60 ms ones below are above it.
        statistics.record(30'000'000);
    }
    for (int cycle = 0; cycle < 10; ++cycle) {
        statistics.record(60'000'000);
    }
    const cycle_summary summary = statistics.summary();
    EXPECT_EQ(summary.cycles, 1000U);
    EXPECT_DOUBLE_EQ(summary.min_ms, 30.0);
    EXPECT_DOUBLE_EQ(summary.max_ms, 60.0);
    // (990 * 30 + 10 * 60) / 1000 = 30.3.
    EXPECT_NEAR(summary.mean_ms, 30.3, 1e-9);
    // One more slow cycle in place of a fast one would move the 990th into the 60 ms group.
    EXPECT_NEAR(summary.p99_ms, 30.01, 1e-9);  // the 990th period is the 99th percentile
    EXPECT_EQ(summary.overruns, 10U);
    EXPECT_EQ(describe(summary),
              "cycle period over 1000 cycles: min 30.000 ms, mean 30.300 ms, p99 30.010 ms, max 60.000 ms, "
              "10 overruns (> 50 ms)");
}

}  // namespace
}  // namespace vqboard
