// vq-board's service side: systemd's notifications on a socket of the test's
// own, the watchdog device fed every cycle and disarmed only on a clean stop,
// and real-time settings that cannot be had.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "board/cli/exit_codes.h"
#include "board/tests/support/board_rig.h"

namespace vqboard::testing {
namespace {

using namespace std::chrono_literals;


// A datagram socket standing where systemd's notification socket would.
class notify_socket {
public:
    explicit notify_socket(std::string path) : path_(std::move(path)) {
        // Non-blocking, so that messages() can drain the queue and return when it is empty rather
        // than hang the test.
        fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() writes no terminator: the zeroed struct and the byte held back by the -1 supply
        // it.
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind " + path_);
        }
    }
    ~notify_socket() { close(fd_); }
    notify_socket(const notify_socket&) = delete;
    notify_socket& operator=(const notify_socket&) = delete;
    [[nodiscard]] const std::string& path() const { return path_; }
    // Every message received so far, joined by newlines.
    std::string messages() {
        char buffer[512];
        // Each recv takes one whole datagram, and the loop ends when the queue is empty. What was
        // drained is kept in received_, so a later search still finds earlier messages.
        for (ssize_t length = 0; (length = recv(fd_, buffer, sizeof buffer, 0)) > 0;) {
            received_ += std::string(buffer, static_cast<size_t>(length)) + "\n";
        }
        return received_;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::string received_;
};

size_t count(const std::string& text, const std::string& what) {
    size_t found = 0;
    // The search resumes one character on, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++found;
    }
    return found;
}

TEST(Service, TellsSystemdItIsReadyAndAliveAndFeedsTheWatchdog) {
    board_rig rig;  // its watchdog device is a plain file: it records the writes
    notify_socket systemd(rig.tree.path("notify"));
    // The child inherits the environment at the fork inside start(), so the variables are set just
    // before it and removed just after, and no later child sees them.
    setenv("NOTIFY_SOCKET", systemd.path().c_str(), 1);
    setenv("WATCHDOG_USEC", "200000", 1);  // a ping at least every 100 ms
    auto board = rig.start();
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");

    ASSERT_TRUE(eventually([&] { return systemd.messages().find("READY=1") != std::string::npos; }, 30s)) << rig.log();
    ASSERT_TRUE(eventually([&] { return rig.display.last_screen().top == "Speed: 0.0"; }, 30s)) << rig.log();
    EXPECT_TRUE(eventually([&] { return count(systemd.messages(), "WATCHDOG=1") >= 3U; }, 30s)) << systemd.messages();
    EXPECT_TRUE(eventually([&] { return rig.cycles() > 10U; }, 30s)) << "fed once a cycle";
    // 'V' is the byte that disarms a Linux watchdog on close; written during normal running, it
    // would let a later hang go unnoticed.
    EXPECT_EQ(file_text(rig.tree.path("watchdog")).find('V'), std::string::npos);

    board->signal(SIGTERM);
    EXPECT_EQ(board->wait(30s), 0) << rig.log();
    EXPECT_NE(systemd.messages().find("STOPPING=1"), std::string::npos);
    // Read only after wait() has returned, when the last write is in. The file is not empty here:
    // more than ten cycles were counted above.
    EXPECT_EQ(file_text(rig.tree.path("watchdog")).back(), 'V') << "a clean stop disarms the watchdog";
}

TEST(Service, AFailSafeExitLeavesTheWatchdogArmed) {
    rig_options options;
    // Leaves hang_ms out of board.toml, so the board's own limit applies instead of the rig's
    // 5000.
    options.hang_ms = std::nullopt;
    board_rig rig(options);
    auto board = rig.start({"--lib", VQ_FAKE_HANGS});
    EXPECT_EQ(board->wait(30s), EXIT_CONTROLLER) << rig.log();
    EXPECT_EQ(file_text(rig.tree.path("watchdog")).find('V'), std::string::npos);
}

TEST(Service, SetupThatCannotBeHadStopsTheStart) {
    struct unavailable {
        const char* setting;
        const char* message;
    };
    for (const unavailable& row : {unavailable{"cpus = [1023]", "cannot run on CPUs 1023 (cpus)"},
                                   unavailable{"", "cannot open the watchdog"}}) {
        rig_options options;
        options.extra_settings = row.setting;
        // Keeps the rig from writing a [watchdog] table of its own: TOML refuses the same table
        // twice, and the second row appends one.
        options.watchdog_file = false;
        board_rig rig(options);
        // The row without a setting is the watchdog case: its device path lies in the scratch tree
        // but is never created.
        if (std::string(row.setting).empty()) {
            rig.tree.write("board.toml", file_text(rig.board_file) + "[watchdog]\ndevice = \"" +
                                             rig.tree.path("no-watchdog-here") + "\"\n");
        }
        auto board = rig.start();
        EXPECT_EQ(board->wait(30s), EXIT_SERVICE) << rig.log();
        EXPECT_NE(rig.log().find(row.message), std::string::npos) << rig.log();
        // The rig seeds this lamp with "0", so a lit one was written by the program before it gave
        // up.
        EXPECT_EQ(rig.lamp("locked"), true) << "the outputs are safe before anything is set up";
    }
}

}  // namespace
}  // namespace vqboard::testing
