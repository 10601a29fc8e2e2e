/*
 * Lays out plain files and pseudo-terminals that stand in for a vehicle's hardware, writes a
 * board.toml that points at them, and runs vq-board on it. The constructor finishes all of this
 * before start() or check() can launch the program. From then on the two sides meet only through
 * the tree and the terminals: inputs are files rewritten by the test, outputs are files read back
 * with retries. The watchdog file's length doubles as the cycle counter that paces button presses
 * and waits. A receiver emulator answers position requests on its own thread, taking the fix from
 * atomics that the test sets.
 */
#include "board/tests/support/board_rig.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <fmt/format.h>

#include <bit>
#include <filesystem>
#include <stdexcept>

#include "hostkit/vehicle_facts.h"

namespace vqboard::testing {

namespace {

// 4095 * 10 = 40950 ns, so one motor unit is 10 ns of duty and motor_value() can divide it back
// exactly.
constexpr uint64_t PWM_PERIOD_NS = 4095 * DUTY_PER_MOTOR_UNIT;

std::string toml_string(const std::string& text) { return fmt::format("\"{}\"", text); }

// vq-board rewrites an output file in place (as sysfs wants), so a read may
// fall between its truncation and its write: read again then.
std::optional<std::string> read_output(const scratch_tree& tree, const std::string& relative) {
    // Fifty tries a millisecond apart. A missing file is retried like an empty one, and nullopt
    // comes back only when none of the tries found text.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::optional<std::string> value = tree.read(relative);
        if (value && !value->empty()) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::nullopt;
}

}  // namespace

std::string vq_board_binary() { return VQ_BOARD_BINARY; }

// The doubles are held as their 64-bit patterns in atomics, shared with the thread without a lock.
// Until set_fix() is called the answer is latitude 0, longitude 0.
receiver_emulator::receiver_emulator()
    : latitude_bits_(std::bit_cast<uint64_t>(0.0)), longitude_bits_(std::bit_cast<uint64_t>(0.0)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        throw std::runtime_error("cannot open a pseudo-terminal");
    }
    slave_path_ = ptsname(master_);
    // The emulator holds the slave side open itself. On Linux the master reports a hangup once the
    // last slave descriptor closes, so without this the line would drop whenever vq-board is not
    // holding it.
    keep_slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    thread_ = std::thread([this] {
        while (!stop_) {
            pollfd ready{master_, POLLIN, 0};
            // The 20 ms limit is what lets the thread notice stop_ on a quiet line; the
            // destructor's join waits on it.
            if (poll(&ready, 1, 20) <= 0 || (ready.revents & POLLIN) == 0) {
                continue;
            }
            uint8_t byte = 0;
            // The byte is consumed before silent_ is looked at, so a request made during silence
            // is lost, not answered once the silence ends.
            if (read(master_, &byte, 1) != 1 || byte != hostkit::POSITION_REQUEST || silent_) {
                continue;
            }
            const hostkit::position_reply reply = hostkit::encode_position(
                std::bit_cast<double>(latitude_bits_.load()), std::bit_cast<double>(longitude_bits_.load()));
            (void)write(master_, reply.data(), reply.size());
        }
    });
}

receiver_emulator::~receiver_emulator() {
    // The thread must have ended before the descriptors close, since it polls and reads master_
    // until it sees stop_.
    stop_ = true;
    thread_.join();
    close(keep_slave_);
    close(master_);
}

void receiver_emulator::set_fix(double latitude, double longitude) {
    latitude_bits_ = std::bit_cast<uint64_t>(latitude);
    longitude_bits_ = std::bit_cast<uint64_t>(longitude);
}

board_rig::board_rig(const rig_options& options) : alert_on_fifo_(options.alert_on_fifo) {
    // Both lamps start at "0", so a "1" read later was written by the program and not left by the
    // setup.
    tree.write("gpio/button/value", "0");
    tree.write("gpio/unlocked/value", "0");
    tree.write("gpio/locked/value", "0");
    tree.write("iio/in_voltage0_raw", "0");
    tree.write("iio/in_voltage1_raw", "4095");
    tree.write("pwm/pwmchip0/pwm0/period", "0");
    tree.write("pwm/pwmchip0/pwm0/duty_cycle", "0");
    tree.write("pwm/pwmchip0/pwm0/enable", "0");
    watchdog_file_ = options.watchdog_file;
    stderr_file = tree.path("vq-board.log");

    std::string alert;
    // With a fifo alert_tty stays null, which alert_text() takes to mean that there is no text to
    // return.
    if (alert_on_fifo_) {
        tree.make_fifo("alert.fifo");
        alert = fmt::format("fifo = {}", toml_string(tree.path("alert.fifo")));
    } else {
        alert_tty = std::make_unique<pseudo_terminal>();
        alert = fmt::format("tty = {}\nbaud = 115200", toml_string(alert_tty->slave_path()));
    }
    std::string position;
    // With a gpsd port no emulator is made: receiver stays null and must not be used by the test.
    if (options.gpsd_port) {
        position = fmt::format("backend = \"gpsd\"\nport = {}", *options.gpsd_port);
    } else {
        receiver = std::make_unique<receiver_emulator>();
        position = fmt::format("backend = \"serial\"\ntty = {}\nbaud = 115200", toml_string(receiver->slave_path()));
    }
    // Order matters in this text, because a TOML key belongs to the last table header above it.
    // The hang and extra lines must follow [timing] directly, and the optional [watchdog] table
    // comes last so that it cannot swallow them.
    const std::string text = fmt::format(
        R"([button]
backend = "sysfs"
path = {gpio_button}

[unlocked_lamp]
backend = "sysfs"
path = {gpio_unlocked}

[locked_lamp]
backend = "sysfs"
path = {gpio_locked}

[throttle]
device = {iio}
channel = 0

[battery]
device = {iio}
channel = 1

[motor]
backend = "pwm"
chip = {pwm}
channel = 0
period_ns = {period}

[display]
tty = {display}
baud = 115200

[alert]
{alert}

[position]
{position}

[timing]
wait_short_us = {wait_short_us}
{hang}
{extra}
{watchdog}
)",
        fmt::arg("gpio_button", toml_string(tree.path("gpio/button"))),
        fmt::arg("gpio_unlocked", toml_string(tree.path("gpio/unlocked"))),
        fmt::arg("gpio_locked", toml_string(tree.path("gpio/locked"))), fmt::arg("iio", toml_string(tree.path("iio"))),
        fmt::arg("pwm", toml_string(tree.path("pwm/pwmchip0"))), fmt::arg("period", PWM_PERIOD_NS),
        fmt::arg("display", toml_string(display.slave_path())), fmt::arg("alert", alert),
        fmt::arg("position", position), fmt::arg("wait_short_us", options.wait_short_us),
        fmt::arg("extra", options.extra_settings),
        fmt::arg("hang", options.hang_ms ? fmt::format("hang_ms = {}", *options.hang_ms) : std::string()),
        fmt::arg("watchdog", options.watchdog_file
                                 ? fmt::format("[watchdog]\ndevice = {}", toml_string(tree.path("watchdog")))
                                 : std::string()));
    // Created empty, so that cycles() counts from 0.
    if (options.watchdog_file) {
        tree.write("watchdog", "");
    }
    board_file = tree.path("board.toml");
    tree.write("board.toml", text);
}

void board_rig::set_button(bool pressed) const { tree.write("gpio/button/value", pressed ? "1" : "0"); }

// The watchdog is fed in the cycle's position request, after its button read:
// the second feed after the press comes after a read that saw it.
void board_rig::press_button() const {
    // Without the file cycles() would stay at 0 and the loop below would run out its whole 30 s.
    if (!watchdog_file_) {
        throw std::logic_error("a press needs the watchdog file to see the cycles");
    }
    // A press within 200 ms of the last one taken is ignored: space them.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    set_button(true);
    // Counted after the press is written. With 7 feeds here, the 8th may belong to a cycle that
    // had read the button before the press; the 9th comes after a fresh read, so the loop waits
    // for 9.
    const uint64_t from = cycles();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cycles() < from + 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    // The button is let go even when the deadline passed. The caller is not told, which is why
    // press_until() checks the effect itself.
    set_button(false);
}

bool board_rig::press_until(const std::function<bool()>& taken) const {
    for (int press = 0; press < 3; ++press) {
        press_button();
        if (eventually(taken, std::chrono::seconds(10))) {
            return true;
        }
    }
    return false;
}

uint64_t board_rig::cycles() const {
    std::error_code error;
    // On failure file_size() returns the largest value of its type, so the error code is what
    // turns a missing file into 0 cycles.
    const auto length = std::filesystem::file_size(tree.path("watchdog"), error);
    return error ? 0 : length;
}

bool board_rig::wait_cycles(uint64_t count) const {
    const uint64_t until = cycles() + count;
    return eventually([&] { return cycles() >= until; }, std::chrono::seconds(30));
}

void board_rig::set_throttle(uint32_t raw) const { tree.write("iio/in_voltage0_raw", std::to_string(raw)); }

void board_rig::set_battery(uint32_t raw) const { tree.write("iio/in_voltage1_raw", std::to_string(raw)); }

std::optional<uint32_t> board_rig::motor_value() const {
    const std::optional<std::string> duty = read_output(tree, "pwm/pwmchip0/pwm0/duty_cycle");
    if (!duty) {
        return std::nullopt;
    }
    // Integer division rounds down: a duty of 20475 ns gives 2047.
    return static_cast<uint32_t>(std::stoull(*duty) / DUTY_PER_MOTOR_UNIT);
}

std::optional<bool> board_rig::lamp(const std::string& name) const {
    const std::optional<std::string> value = read_output(tree, "gpio/" + name + "/value");
    // Unreadable is kept apart from unlit: nullopt equals neither true nor false in a test's
    // comparison.
    if (!value) {
        return std::nullopt;
    }
    return *value == "1";
}

std::string board_rig::alert_text() const {
    const std::vector<uint8_t> bytes = alert_tty ? alert_tty->bytes() : std::vector<uint8_t>{};
    return {bytes.begin(), bytes.end()};
}

std::unique_ptr<child_process> board_rig::start(const std::vector<std::string>& extra_arguments) const {
    std::vector<std::string> arguments{vq_board_binary(), "run", board_file};
    arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
    // The program's stdout is discarded. Its stderr file is truncated at each start, so log()
    // holds the latest run only.
    return std::make_unique<child_process>(arguments, child_options{"", stderr_file, std::nullopt});
}

int board_rig::check(std::string& output) const {
    const std::string output_file = tree.path("check.out");
    // Naming one file twice makes child_process share a single descriptor between stdout and
    // stderr, so neither overwrites the other's text.
    child_process checking({vq_board_binary(), "check", board_file}, {output_file, output_file, std::nullopt});
    const std::optional<int> status = checking.wait(std::chrono::seconds(30));
    output = file_text(output_file);
    // -1 marks a timeout; it cannot be mistaken for an exit status or for 128 plus a signal.
    return status.value_or(-1);
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is tested before the clock, so it runs at least once even with a zero timeout,
    // and once more after the last sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::optional<double> shown_speed(const screen& shown) {
    constexpr std::string_view PREFIX = "Speed: ";
    // rfind() from position 0 can only match at the start. "Speed: 4.0" passes, and the text after
    // the seven prefix characters gives 4.0; stod throws if no number follows.
    if (shown.top.rfind(PREFIX, 0) != 0) {
        return std::nullopt;
    }
    return std::stod(shown.top.substr(PREFIX.size()));
}

}  // namespace vqboard::testing
