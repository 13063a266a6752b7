/*
 * Drives the phone book window against a real server process and a simulated Q45, checking that an
 * added entry goes out to the unit and comes back. SimulatedQ45 spawns unitsim and takes the
 * address to connect to from its output; the fixture registers the server, and Connect waits until
 * the unit's phone book has the expected number of entries. The test adds an entry through the
 * window, looks for its command in the wire log, then reads the book through a second unit object.
 * Registration and the simulator's address must both be in place before Connect is called.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/Clock.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/ServerError.h"
#include "program/dialogs/TfrmEditPhonebookEntry.h"
#include "program/dialogs/TfrmPhonebook.h"
#include "program/shell/EventWait.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "server/app/tests/ServerFixture.h"

// Real processes: the device server as built, activated by the program's ServerAccess,
// and unitsim playing a Q45 that keeps its phone book.
namespace dialogs {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using client::check;

constexpr std::uint16_t kPhoneBookAdd = 38;

// Follows the link to the running test binary, so unitsim and the server are found beside it
// whatever the working directory is.
std::filesystem::path BinFolder() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

// Widens byte by byte without decoding, which suits ASCII text such as a connection string.
platform::UString Text(const std::string& text) {
    return platform::UString(text.begin(), text.end());
}

// unitsim on a loopback address of its own, its standard output read for the address
// it listens on.
class SimulatedQ45 {
  public:
    // A failure here does not throw: connection_ stays empty, and the test has to check it before
    // connecting.
    SimulatedQ45(const std::filesystem::path& wireLog, const std::string& entry) {
        const std::vector<std::string> args{(BinFolder() / "unitsim").string(),
                                            "--model",
                                            "Q45",
                                            "--address",
                                            "127.0.0.15",
                                            "--port",
                                            "0",
                                            "--udp-port",
                                            "-1",
                                            "--wire-log",
                                            wireLog.string(),
                                            "--phonebook",
                                            entry};
        int out[2];
        // Close-on-exec keeps both pipe ends out of the child; the copy that adddup2 makes on its
        // standard output does not carry the flag and stays open.
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        // The pointers refer into args, which has to stay unchanged until posix_spawn returns.
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        // A failed spawn leaves the pid unspecified, so it is set back to 0 for the destructor to
        // skip.
        if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
        // The parent's own write end is closed as well; otherwise the pipe would never report its
        // end if unitsim exits early, and ReadLine would wait out its limit.
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        output_ = out[0];
        while (const auto line = ReadLine()) {
            // Other output before the address is skipped. The prefix is four characters long,
            // hence substr(4).
            if (line->starts_with("tcp ")) {
                connection_ = line->substr(4);
                break;
            }
        }
    }
    ~SimulatedQ45() {
        // A pid of 0 must not reach kill, which would then signal the test's own process group.
        // Waiting afterwards reaps the child.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }
    // A copy would signal the same process and close the same descriptor a second time.
    SimulatedQ45(const SimulatedQ45&) = delete;
    SimulatedQ45& operator=(const SimulatedQ45&) = delete;

    const std::string& connection() const { return connection_; }

  private:
    // Reads single bytes so that nothing after the newline is taken from the pipe. Each line has
    // ten seconds; on timeout, end of output or a read error the result is nullopt and a partial
    // line is dropped.
    std::optional<std::string> ReadLine() {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < end) {
            pollfd ready{output_, POLLIN, 0};
            // Short polls let the loop look at its deadline again while unitsim is silent.
            if (::poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (::read(output_, &c, 1) != 1) return std::nullopt;
            if (c == '\n') return line;
            line += c;
        }
        return std::nullopt;
    }

    pid_t pid_ = 0;
    int output_ = -1;
    std::string connection_;
};

class PhonebookEndToEndTest : public ::testing::Test {
  protected:
    PhonebookEndToEndTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        world_.setApplicationPath(world_.install().string());
        ::setenv("XDG_RUNTIME_DIR", world_.runtime().c_str(), 1);
        ::setenv("VANTOREL_HOME", world_.home().c_str(), 1);
        serverapp_testing::ServerProcessRun registration(
            world_, (BinFolder() / "orvantaserve_test_variant").string(), {"/RegServer"});
        // Kept as a flag for the test to assert, since gtest's fatal assertions cannot be used in
        // a constructor.
        registered_ = registration.exitCode(20s) == 0;
        access_ = std::make_unique<client::ServerAccess>(
            client::ServerAccess::Options{executor_.executor(), 10s});
    }
    ~PhonebookEndToEndTest() override {
        // Proxies go first, then the access object, then the connections, and the server is ended
        // last. The environment stays set until ServingProcess has looked up the socket.
        unit_ = ITANDUQ45Proxy();
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started is not ours to reap; end it by its id.
        if (const pid_t server = ServingProcess(); server > 0) ::kill(server, SIGTERM);
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("VANTOREL_HOME");
    }

    // Asks the kernel who is at the other end of the server's socket. 0 means no server answered
    // or its pid is unknown, and callers must not pass that to kill.
    static pid_t ServingProcess() {
        const int fd = platform::rpc::connectUnixSocket(
            platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe), 2s);
        if (fd < 0) return 0;
        ucred peer{};
        socklen_t size = sizeof peer;
        const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
        ::close(fd);
        return known ? peer.pid : 0;
    }

    // A new unit object of the server, online with a phone book of `entries` entries.
    bool Connect(const std::string& connection, int entries) {
        unit_ = access_->createQ45();
        check(unit_.put_ConnectionType(CONN_TCP));
        check(unit_.put_ConnectionString(Text(connection)));
        check(unit_.AsyncConnect());
        // A getter that fails just means another round. The && chain asks for the phone book once
        // the quality is current, and the entry count shows that the book itself has been read.
        return WaitFor([&] {
            EQuality quality = QUALITY_UNKNOWN;
            ITANDUPhoneBookProxy book;
            std::int16_t count = 0;
            return unit_.get_Quality(&quality) == 0 && quality == QUALITY_CURRENT &&
                   unit_.get_TANDUPhoneBook(&book) == 0 && book.get_EntryCount(&count) == 0 &&
                   count == entries;
        });
    }
    // Joins the first three columns with bars, as in "1|Lab|#77,1". A missing list gives no names,
    // so the comparison fails instead of crashing.
    static QStringList Names(TfrmPhonebook& form) {
        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("lvPhonebook"));
        QStringList names;
        for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1) + "|" +
                         list->topLevelItem(i)->text(2);
        return names;
    }

    // The frames of `command` the unit received, as hex.
    std::vector<std::string> Received(std::uint16_t command) const {
        // Four hex digits and the terminator: command 38 becomes "0026".
        char code[5];
        std::snprintf(code, sizeof code, "%04x", command);
        std::vector<std::string> frames;
        std::ifstream log(wireLog());
        std::string line;
        while (std::getline(log, line)) {
            if (!line.starts_with("recv ")) continue;
            const std::string hex = line.substr(5);
            // Two digits make a byte, so offset 12 is byte 6 and the command fills bytes 6 and 7.
            // The size check keeps substr within the frame.
            if (hex.size() >= 16 && hex.substr(12, 4) == code) frames.push_back(hex);
        }
        return frames;
    }
    std::filesystem::path wireLog() const { return exe_.path() / "wire.log"; }

    platform::testing::TempFolder exe_;
    serverapp_testing::ServerWorld world_;
    bool registered_ = false;
    // Declared before access_, which is built with its executor and so must be destroyed first.
    client::QtExecutor executor_;
    std::unique_ptr<client::ServerAccess> access_;
    ITANDUQ45Proxy unit_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(PhonebookEndToEndTest, AnAddedEntryReachesTheUnitAndIsListedAfterAReconnect) {
    ASSERT_TRUE(registered_);
    SimulatedQ45 sim(wireLog(), "Front Desk=5551234");
    ASSERT_FALSE(sim.connection().empty());
    access_->start();
    ASSERT_TRUE(Connect(sim.connection(), 1)) << "the unit online with its phone book";

    {
        TfrmPhonebook form(presenter_);
        form.SetUnit(ITANDUUnitObjProxy(unit_));
        form.show();
        EXPECT_EQ(Names(form), QStringList({"|Front Desk|5551234"}));
        // Stands in for running the editor modally: it fills in the fields and presses OK during
        // the click on btnAdd, so the list can be compared straight afterwards.
        form.ExecEntryEditor = [](TfrmEditPhonebookEntry& editor) {
            editor.findChild<QLineEdit*>(QStringLiteral("edtName"))->setText("Lab");
            editor.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText("#77,1");
            editor.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        };
        form.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        EXPECT_EQ(Names(form), QStringList({"|Front Desk|5551234", "1|Lab|#77,1"}));
        // "#77,1" as the command carries it, four characters to a word.
        ASSERT_TRUE(WaitFor([&] { return !Received(kPhoneBookAdd).empty(); }));
        // In hex '#' is 23, each '7' is 37, ',' is 2c and '1' is 31. The search covers the whole
        // frame, so the position of the text in it does not matter.
        EXPECT_NE(Received(kPhoneBookAdd).back().find("2337372c31"), std::string::npos);
    }
    check(unit_.AsyncDisconnect());
    unit_ = ITANDUQ45Proxy();

    // A unit object that knows nothing of the first reads the unit's own phone book.
    ASSERT_TRUE(Connect(sim.connection(), 2)) << "the unit online again";
    TfrmPhonebook again(presenter_);
    again.SetUnit(ITANDUUnitObjProxy(unit_));
    EXPECT_EQ(Names(again), QStringList({"|Front Desk|5551234", "1|Lab|#77,1"}));
    // The presenter is shared by both windows, so a message box from either one fails here.
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs
