// Reading board files: what a good one gives, and every mistake reported at
// its place with what is wrong.
#include <gtest/gtest.h>

#include "board/config/board_file.h"

namespace vqboard {
namespace {

// The devices every board file needs, each on its simplest backend.
constexpr const char* DEVICES = R"([button]
backend = "sysfs"
path = "/sys/class/gpio/gpio17"
[unlocked_lamp]
chip = "gpiochip0"
line = 27
[locked_lamp]
chip = "gpiochip0"
line = 22
[throttle]
device = "/sys/bus/iio/devices/iio:device0"
[battery]
device = "/sys/bus/iio/devices/iio:device0"
channel = 1
[motor]
chip = "/sys/class/pwm/pwmchip0"
[display]
tty = "/dev/ttyS1"
[alert]
fifo = "/run/vq/alert"
[position]
)";

// Reads the example file itself through the VQ_BOARD_EXAMPLE path, so changing one of these
// settings in the example means changing it here too.
TEST(BoardFile, TheShippedExampleReads) {
    const board_config board = read_board_file(VQ_BOARD_EXAMPLE);
    EXPECT_EQ(board.button.backend, gpio_line_config::backend_kind::gpiod);
    EXPECT_EQ(board.button.line, 17U);
    EXPECT_TRUE(board.button.active_low);
    EXPECT_TRUE(board.throttle.scale);
    EXPECT_EQ(board.throttle.range_low, 850.0);
    EXPECT_EQ(board.throttle.range_high, 4200.0);
    EXPECT_EQ(board.alert.backend, serial_link_config::backend_kind::fifo);
    // The braces make a list holding the single CPU 3, not a vector of three elements.
    EXPECT_EQ(board.timing.cpus, std::vector<int>{3});
    EXPECT_EQ(board.watchdog.device, "/dev/watchdog");
}

// DEVICES writes only what it must, so the values checked here come from the reader. The unlocked
// lamp stands for the GPIO lines because the button names its backend, and the bare [position]
// header is enough to select gpsd.
TEST(BoardFile, LeftOutSettingsTakeTheirDefaults) {
    const board_config board = read_board_text(DEVICES, "board.toml");
    EXPECT_EQ(board.unlocked_lamp.backend, gpio_line_config::backend_kind::gpiod);
    EXPECT_FALSE(board.unlocked_lamp.active_low);
    EXPECT_EQ(board.throttle.range_low, 0.0);
    EXPECT_EQ(board.throttle.range_high, 4095.0);
    EXPECT_EQ(board.motor.backend, motor_config::backend_kind::pwm);
    EXPECT_EQ(board.motor.period_ns, 50000U);
    EXPECT_EQ(board.display.baud, 19200U);
    EXPECT_EQ(board.position.backend, position_config::backend_kind::gpsd);
    EXPECT_EQ(board.position.port, 2947U);
    EXPECT_EQ(board.timing.wait_short_us, 100.0);
    EXPECT_EQ(board.timing.hang_ms, 100U);
    // Left out is not the same as 0: an empty optional lets the clock count from CLOCK_MONOTONIC,
    // while 0 would be a set start.
    EXPECT_FALSE(board.timing.clock_start_ms.has_value());
    EXPECT_EQ(board.timing.realtime_priority, 0);
    EXPECT_TRUE(board.watchdog.device.empty());
}

// The value is 296 below 2^32, so a clock started there wraps after 296 ms. It is also too large
// for a signed 32-bit integer, so a reader that narrowed it on the way would fail here.
TEST(BoardFile, AClockStartNearTheWrapIsKept) {
    const board_config board =
        read_board_text(std::string(DEVICES) + "[timing]\nclock_start_ms = 4294967000\n", "board.toml");
    EXPECT_EQ(board.timing.clock_start_ms, 4294967000U);
}

// One whole board file with a single mistake, and the complete message expected for it. `text` is
// a std::string because with() builds it at run time.
struct bad_file {
    // Also becomes the end of the test's name, so it may hold only letters, digits and underscores
    // and must be unique among the rows.
    const char* name;
    std::string text;
    const char* message;  // "line:column: what", after "board.toml:"
};

// Named in test output by its row name (the struct's padding is no value to print).
void PrintTo(const bad_file& row, std::ostream* out) { *out << row.name; }

class BadBoardFile : public ::testing::TestWithParam<bad_file> {};

// The whole message is compared, so place, wording and the list of known keys are all pinned. A
// key added to [position], for example, also has to be added to the list expected by the
// unknown_key row.
TEST_P(BadBoardFile, IsReportedAtItsPlace) {
    try {
        (void)read_board_text(GetParam().text, "board.toml");
        // Reached only if the reader took the bad file; without it such a row would pass
        // unnoticed. An exception of another type is not caught below and fails the test as well.
        FAIL() << "accepted";
    } catch (const board_file_error& error) {
        EXPECT_EQ(std::string(error.what()), std::string("board.toml:") + GetParam().message);
    }
}

std::string with(const std::string& extra) { return std::string(DEVICES) + extra; }

// DEVICES ends with the [position] table at line 21, so what follows starts at line 22.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadBoardFile,
    ::testing::Values(
        bad_file{"syntax", "[button\n", "1:8: Error while parsing table header: expected ']', saw '\\n'"},
        bad_file{"missing_device", "[button]\nbackend = \"sysfs\"\npath = \"/x\"\n",
                 "1:1: the board file needs [unlocked_lamp], the device behind it"},
        bad_file{"unknown_key", with("colour = \"red\"\n"),
                 "22:1: unknown key 'colour' in [position] (known: backend, hold_ms, host, max_age_ms, port, "
                 "stop_without_fix)"},
        bad_file{"unknown_section", with("[horn]\n"),
                 "22:2: unknown key 'horn' in the board file (known: alert, battery, button, display, library, "
                 "locked_lamp, motor, position, throttle, timing, unlocked_lamp, watchdog)"},
        bad_file{"unknown_backend", with("backend = \"nmea\"\n"),
                 "22:11: 'backend' in [position] must be one of 'gpsd', 'serial', not 'nmea'"},
        bad_file{"port_out_of_range", with("port = 70000\n"), "22:8: 'port' in [position] must be from 1 to 65535"},
        bad_file{"hold_wrong_type", with("hold_ms = \"long\"\n"),
                 "22:11: 'hold_ms' in [position] must be an integer, not a string"},
        bad_file{"serial_needs_tty", with("backend = \"serial\"\n"),
                 "21:1: [position] needs 'tty', its serial device"},
        bad_file{"odd_baud", with("backend = \"serial\"\ntty = \"/dev/ttyUSB0\"\nbaud = 12345\n"),
                 "24:8: 'baud' in [position] must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, "
                 "230400, 460800, 921600"},
        bad_file{"wait_short_zero", with("[timing]\nwait_short_us = 0\n"),
                 "23:17: 'wait_short_us' in [timing] must be from 1 to 10000"},
        bad_file{"hang_too_short", with("[timing]\nhang_ms = 1\n"), "23:11: 'hang_ms' in [timing] must be from 10 to 10000"},
        bad_file{"priority_too_high", with("[timing]\nrealtime_priority = 120\n"),
                 "23:21: 'realtime_priority' in [timing] must be from 0 to 99"},
        bad_file{"cpu_negative", with("[timing]\ncpus = [1, -2]\n"),
                 "23:12: each entry of [timing].cpus must be a CPU number from 0 to 1023"},
        bad_file{"clock_start_beyond_wrap", with("[timing]\nclock_start_ms = 4294967296\n"),
                 "23:18: 'clock_start_ms' in [timing] must be from 0 to 4294967295"},
        bad_file{"lock_memory_not_boolean", with("[timing]\nlock_memory = 1\n"),
                 "23:15: 'lock_memory' in [timing] must be true or false, not an integer"}),
    [](const ::testing::TestParamInfo<bad_file>& row) { return std::string(row.param.name); });

// Mistakes inside a device's own table, each replacing that table of DEVICES.
struct bad_device {
    // The row's test name, under the same rules as in bad_file.
    const char* name;
    const char* table;    // the section to replace
    const char* text;     // its new body
    const char* message;  // the part of the message after "board.toml:L:C: "
};

// Named in test output by its row name (the struct's padding is no value to print).
void PrintTo(const bad_device& row, std::ostream* out) { *out << row.name; }

// A second fixture is needed because a TestWithParam class is tied to one parameter type.
class BadDevice : public ::testing::TestWithParam<bad_device> {};

// Swaps the body of one table in DEVICES for the row's text and looks for the row's message
// anywhere in the error. Line and column are left out of the comparison, so rows need not follow
// where their table stands in DEVICES.
TEST_P(BadDevice, IsReportedWithTheDevicesTable) {
    std::string text = DEVICES;
    // The opening bracket matters: "[locked_lamp]" does not match inside "[unlocked_lamp]".
    // `table` must name a table of DEVICES, because the position found is used as it is.
    const std::string header = std::string("[") + GetParam().table + "]\n";
    const size_t start = text.find(header) + header.size();
    // The body ends at the line break before the next header. The + 1 below removes that break
    // too, so a row's text must end with its own or be empty. For "throttle", the device line
    // goes, the row's two lines take its place, and "[battery]" follows on a new line.
    const size_t end = text.find("\n[", start);
    text.replace(start, end - start + 1, GetParam().text);
    try {
        (void)read_board_text(text, "board.toml");
        // Prints the edited file, since the row alone does not show what the reader was given.
        FAIL() << "accepted:\n" << text;
    } catch (const board_file_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    }
}

// Every row leaves the other tables valid, so the error can only come from the one replaced. The
// known keys depend on the backend: `path` is refused for the unlocked lamp because, with no
// backend named, it is read as gpiod. The last row's empty text leaves [alert] as a bare header,
// which tests a table that is present but says nothing.
INSTANTIATE_TEST_SUITE_P(
    Mistakes, BadDevice,
    ::testing::Values(
        bad_device{"gpiod_without_line", "unlocked_lamp", "chip = \"gpiochip0\"\n",
                   "[unlocked_lamp] needs 'line', the line offset on the chip"},
        bad_device{"sysfs_key_on_gpiod", "unlocked_lamp", "chip = \"gpiochip0\"\nline = 1\npath = \"/x\"\n",
                   "unknown key 'path' in [unlocked_lamp] (known: active_low, backend, chip, line)"},
        bad_device{"empty_chip", "locked_lamp", "chip = \"\"\nline = 1\n", "'chip' in [locked_lamp] must not be empty"},
        bad_device{"flat_range", "throttle", "device = \"/x\"\nrange = [5, 5]\n",
                   "[throttle].range must span some readings: low and high are both 5"},
        bad_device{"range_of_three", "throttle", "device = \"/x\"\nrange = [0, 1, 2]\n",
                   "each entry of [throttle].range must be [low, high]"},
        bad_device{"dac_negative_range", "motor", "backend = \"dac\"\ndevice = \"/x\"\nrange = [-5, 100]\n",
                   "[motor].range must hold raw DAC values, not below 0"},
        bad_device{"pwm_period_too_short", "motor", "chip = \"/x\"\nperiod_ns = 10\n",
                   "'period_ns' in [motor] must be from 1000 to 1000000"},
        bad_device{"display_tty_and_fifo", "display", "tty = \"/dev/ttyS1\"\nfifo = \"/x\"\n",
                   "[display] takes 'tty' or 'fifo', not both"},
        bad_device{"alert_nothing", "alert", "", "[alert] needs 'tty', its serial device, or 'fifo'"}),
    [](const ::testing::TestParamInfo<bad_device>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vqboard
