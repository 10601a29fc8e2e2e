// vq-board when the controller or the board goes wrong: a controller that
// hangs, crashes, returns or breaks the contract is stopped, the outputs are
// left safe and the exit status says so; a board that cannot be brought up
// stops before any controller runs, naming the device and the reason.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "board/cli/exit_codes.h"
#include "board/tests/support/board_rig.h"

namespace vqboard::testing {
namespace {

using namespace std::chrono_literals;


struct broken_controller {
    const char* name;
    const char* library;
    const char* reason;  // what stderr must say
};

// Named in test output by its row name (the struct's padding is no value to print).
void PrintTo(const broken_controller& row, std::ostream* out) { *out << row.name; }

class FailSafe : public ::testing::TestWithParam<broken_controller> {};

TEST_P(FailSafe, MotorOffLockedLampOnReasonAndExitStatus) {
    const broken_controller& broken = GetParam();
    rig_options options;
    options.hang_ms = std::nullopt;  // the board's own 100 ms
    board_rig rig(options);
    // Outputs as a running vehicle would have left them.
    rig.tree.write("pwm/pwmchip0/pwm0/duty_cycle", "20000");
    rig.tree.write("gpio/locked/value", "0");
    rig.tree.write("gpio/unlocked/value", "1");

    auto board = rig.start({"--lib", broken.library});
    const std::optional<int> status = board->wait(30s);
    const std::string log = rig.log();
    EXPECT_EQ(status, EXIT_CONTROLLER) << log;
    EXPECT_NE(log.find(std::string("fail-safe: the controller ") + broken.reason), std::string::npos) << log;
    EXPECT_NE(log.find("motor 0, locked lamp on"), std::string::npos) << log;
    EXPECT_EQ(rig.motor_value(), 0U);
    EXPECT_EQ(rig.lamp("locked"), true);
    EXPECT_EQ(rig.lamp("unlocked"), false);
}

INSTANTIATE_TEST_SUITE_P(
    BrokenControllers, FailSafe,
    ::testing::Values(broken_controller{"hangs", VQ_FAKE_HANGS, "made no host call for 100 ms"},
                      broken_controller{"crashes", VQ_FAKE_CRASHES, "crashed (signal 11"},
                      broken_controller{"returns", VQ_FAKE_RETURNS, "returned from vq_main"},
                      broken_controller{"calls_unused_slot", VQ_FAKE_CALLS_UNUSED_SLOT, "called an unused slot 13"}),
    [](const ::testing::TestParamInfo<broken_controller>& row) { return std::string(row.param.name); });

TEST(FailSafe, HangDetectionFollowsTheBoardFile) {
    rig_options options;
    options.hang_ms = 300;
    board_rig rig(options);
    auto board = rig.start({"--lib", VQ_FAKE_HANGS});
    EXPECT_EQ(board->wait(30s), EXIT_CONTROLLER);
    EXPECT_NE(rig.log().find("made no host call for 300 ms"), std::string::npos) << rig.log();
}

TEST(StartUp, ALibraryWithoutTheEntryStopsBeforeAnyDeviceIsTouched) {
    board_rig rig;
    rig.tree.write("pwm/pwmchip0/pwm0/duty_cycle", "20000");
    auto board = rig.start({"--lib", VQ_FAKE_NO_ENTRY});
    EXPECT_EQ(board->wait(30s), EXIT_LIBRARY) << rig.log();
    EXPECT_NE(rig.log().find("vq_main"), std::string::npos) << rig.log();
    EXPECT_EQ(rig.tree.read("pwm/pwmchip0/pwm0/duty_cycle"), "20000");
}

// A command line without a command, or with a mistyped one, says which and starts nothing.
TEST(StartUp, AMissingOrMistypedCommandIsAUsageError) {
    const board_rig rig;
    const std::string said = rig.tree.path("usage.out");
    for (const auto& [words, message] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "vq-board: a command is needed: run or check (see --help)\n"},
             {{"rn", rig.board_file}, "vq-board: The following argument"}}) {
        std::vector<std::string> arguments{vq_board_binary()};
        arguments.insert(arguments.end(), words.begin(), words.end());
        child_process board(arguments, {said, said, std::nullopt});
        EXPECT_EQ(board.wait(30s), EXIT_USAGE) << file_text(said);
        EXPECT_NE(file_text(said).find(message), std::string::npos) << file_text(said);
    }
}

TEST(StartUp, CheckOfAGoodBoardListsEveryDeviceWithItsReadingAndStartsNothing) {
    board_rig rig;
    rig.receiver->set_fix(38.9, -77.0);
    rig.set_throttle(2048);
    rig.tree.write("pwm/pwmchip0/pwm0/duty_cycle", "777");
    std::string output;
    EXPECT_EQ(rig.check(output), 0) << output;
    for (const std::string& line :
         {"ok      button (" + rig.tree.path("gpio/button") + "): released",
          "ok      throttle (" + rig.tree.path("iio") + "/in_voltage0_raw): count 2048",
          "ok      battery (" + rig.tree.path("iio") + "/in_voltage1_raw): count 4095",
          "ok      motor (" + rig.tree.path("pwm/pwmchip0") + "/pwm0): set to 0",
          "ok      display (" + rig.display.slave_path() + " at 115200 baud)",
          "ok      position receiver (" + rig.receiver->slave_path() + " at 115200 baud): fix 38.900000, -77.000000",
          rig.board_file + ": every device opened"}) {
        EXPECT_NE(output.find(line + "\n"), std::string::npos) << line << "\nnot in:\n" << output;
    }
    EXPECT_EQ(rig.tree.read("pwm/pwmchip0/pwm0/duty_cycle"), "0") << "opening the motor sets it to 0";
    EXPECT_TRUE(rig.display.bytes().empty()) << "nothing was started";
}

struct broken_board {
    const char* name;
    std::function<void(board_rig&)> break_it;
    const char* message;
    bool unprivileged = false;  // run vq-board as nobody, so file modes count even for root
};

// Named in test output by its row name (the struct's padding is no value to print).
void PrintTo(const broken_board& row, std::ostream* out) { *out << row.name; }

class BadBoard : public ::testing::TestWithParam<broken_board> {};

// Each bad device is named with what is wrong, in `check` as in `run`, and
// `run` starts no controller.
TEST_P(BadBoard, CheckAndRunNameTheDeviceAndStop) {
    const broken_board& broken = GetParam();
    board_rig rig;
    broken.break_it(rig);
    std::string output;
    // As root, file modes are only checked for another user; otherwise the mode alone makes the error.
    const int checked = [&] {
        if (!broken.unprivileged || geteuid() != 0) {
            return rig.check(output);
        }
        // Everything else belongs to that user, so the one file's mode is the only obstacle.
        constexpr uid_t NOBODY = 65534;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(rig.tree.root())) {
            (void)chown(entry.path().c_str(), NOBODY, NOBODY);
        }
        for (const std::string& tty : {rig.display.slave_path(), rig.alert_tty->slave_path(), rig.receiver->slave_path()}) {
            (void)chown(tty.c_str(), NOBODY, NOBODY);
        }
        const std::string output_file = rig.tree.path("check.out");
        child_process checking({vq_board_binary(), "check", rig.board_file},
                               {output_file, output_file, NOBODY});
        const int status = checking.wait(30s).value_or(-1);
        output = file_text(output_file);
        return status;
    }();
    EXPECT_EQ(checked, EXIT_DEVICE) << output;
    EXPECT_NE(output.find(broken.message), std::string::npos) << output;
    EXPECT_NE(output.find("ok      display"), std::string::npos) << "the other devices are still checked:\n" << output;

    if (!broken.unprivileged) {
        auto board = rig.start();
        EXPECT_EQ(board->wait(30s), EXIT_DEVICE) << rig.log();
        EXPECT_NE(rig.log().find(broken.message), std::string::npos) << rig.log();
        EXPECT_NE(rig.log().find("the controller was not started"), std::string::npos) << rig.log();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, BadBoard,
    ::testing::Values(
        broken_board{"missing_button", [](board_rig& rig) { rig.tree.remove("gpio/button/value"); },
                     "button (", false},
        broken_board{"missing_throttle", [](board_rig& rig) { rig.tree.remove("iio/in_voltage0_raw"); },
                     "throttle (", false},
        broken_board{"garbled_battery", [](board_rig& rig) { rig.tree.write("iio/in_voltage1_raw", "12 volts"); },
                     "holds '12 volts', not a whole number", false},
        broken_board{"missing_pwm_chip", [](board_rig& rig) { std::filesystem::remove_all(rig.tree.root() / "pwm"); },
                     "motor (", false},
        broken_board{"pwm_export_without_channel",
                     [](board_rig& rig) {
                         std::filesystem::remove_all(rig.tree.root() / "pwm/pwmchip0/pwm0");
                         rig.tree.write("pwm/pwmchip0/export", "");
                     },
                     "exported pwm0 but", false},
        broken_board{"lamp_not_writable",
                     [](board_rig& rig) {
                         std::filesystem::permissions(rig.tree.root() / "gpio/locked/value",
                                                      std::filesystem::perms::owner_read);
                     },
                     "locked lamp (", true},
        broken_board{"alert_fifo_is_a_file",
                     [](board_rig& rig) {
                         rig.tree.write("plain-file", "");
                         const std::string text = file_text(rig.board_file);
                         const std::string tty = "tty = \"" + rig.alert_tty->slave_path() + "\"\nbaud = 115200";
                         std::string changed = text;
                         changed.replace(changed.find(tty), tty.size(), "fifo = \"" + rig.tree.path("plain-file") + "\"");
                         rig.tree.write("board.toml", changed);
                     },
                     "is not a FIFO", false}),
    [](const ::testing::TestParamInfo<broken_board>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vqboard::testing
