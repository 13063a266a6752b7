// Real processes: the device server as built, registered in a world of its own and
// activated by the program's ServerAccess, and unitsim playing a Q45 whose wire log
// shows what reaches the unit; "Input Settings" offscreen on that unit.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/clock/Clock.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/ChannelRow.h"
#include "program/dialogs/TfrmInputSettings.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/shell/EventWait.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "server/app/tests/ServerFixture.h"
#include "sim/unit/SimFrame.h"

namespace dialogs::endtoend {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using platform::rpc::test::ChildProcess;

// Both numbers are compared with the command field of the frames decoded from the wire log.
constexpr std::uint16_t kCmdGain = 5;
constexpr std::uint16_t kCmdMeterSwitch = 10;

// The deadline is worked out once, at the call, so time spent inside `done`, such as reading the
// log again, counts against the limit.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

// Needs two hex digits at `at`: "1f" gives 31. The caller's loop sees to that, as std::stoul
// throws on text it cannot read.
std::uint8_t HexByte(const std::string& text, std::size_t at) {
    return static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}

// The frames the unit received so far, from its wire log.
std::vector<sim::SimFrame> Received(const std::filesystem::path& log) {
    // The whole log is read anew on each call, so callers can poll it while the simulator is
    // writing. A log that does not exist yet gives an empty list.
    std::vector<sim::SimFrame> frames;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        // Only lines that start with "recv " count, and the five characters of that mark are cut
        // off below. Whatever is not a hex digit is then dropped, so "recv 01 0a" becomes "010a"
        // and the bytes 1 and 10.
        if (!line.starts_with("recv ")) continue;
        std::string hex;
        for (char c : line.substr(5))
            if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
        std::vector<std::uint8_t> bytes;
        // Stops before a digit left without a partner, so an odd count does not lead to half a
        // byte.
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2) bytes.push_back(HexByte(hex, at));
        if (auto frame = sim::SimFrame::decode(bytes.data(), bytes.size()))
            frames.push_back(*frame);
    }
    return frames;
}

// An environment variable set for one test and put back afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        // An empty optional means that the variable was not set, which the destructor tells apart
        // from one set to nothing.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would put the old value back a second time, at a moment of its own.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    // Only the pointer is kept, so the name has to outlive the object; the fixture passes string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

class InputSettingsEndToEndTest : public ::testing::Test {
  protected:
    // The comma expression calls application() first, so the application object is asked for
    // before XDG_RUNTIME_DIR points into the test's own world. The server and simulator are
    // started in the body, after the variables are set.
    InputSettingsEndToEndTest()
        : runtime_("XDG_RUNTIME_DIR", (shell::testing::application(), world_.runtime().string())),
          home_("VANTOREL_HOME", world_.home().string()),
          hunters_("VANTOREL_HUNTERS", "off") {
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        // The list is one instance for the whole process, so it is emptied here and again in the
        // destructor to keep tests from seeing each other's entries.
        shell::MeterEnableList::instance().ClearMeterEnables();
        world_.setApplicationPath(world_.install().string());
        serverapp_testing::ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT,
                                                         {"/RegServer"});
        // Only noted here and asserted at the start of the test, as a constructor cannot use the
        // fatal assertions.
        registered_ = registration.exitCode(20s) == 0;
        sim_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            (platform::rpc::test::binFolder() / "unitsim").string(), "--model", "Q45", "--address",
            "127.0.0.13", "--port", "0", "--udp-port", "-1", "--meter-rate", "30", "--wire-log",
            WireLog().string()});
        // The simulator is started on port 0, which leaves the choice of port to the system, so
        // its first line has to tell where it listens. If that line does not come, `connection_`
        // stays empty and the test stops on it.
        if (auto line = sim_->readLine(); line && line->starts_with("tcp "))
            connection_ = line->substr(4);
        access_ = std::make_unique<client::ServerAccess>(
            client::ServerAccess::Options{executor_.executor(), 10s});
    }
    ~InputSettingsEndToEndTest() override {
        // Users go before what they use: the wrapper lets go of the unit, the proxy is dropped,
        // then the access object goes and the connections are closed. Only then are the server and
        // the simulator ended.
        unitWrapper_.unbind();
        unit_ = ITANDUUnitObjProxy();
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started is not ours to reap; end it by its id.
        const int fd = platform::rpc::connectUnixSocket(
            platform::rpc::socketPathForAppId(APPID_TANDUServe), 2s);
        // A negative descriptor means that no server could be reached, so there is none to end.
        if (fd >= 0) {
            ucred peer{};
            socklen_t size = sizeof peer;
            // The kernel names the process at the other end of a Unix socket, which gives the
            // server's id. The check for an id above 0 matters, because kill with 0 or a negative
            // number signals whole groups of processes.
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
                ::kill(peer.pid, SIGTERM);
            ::close(fd);
        }
        if (sim_->pid() > 0) ::kill(sim_->pid(), SIGTERM);
        shell::MeterEnableList::instance().ClearMeterEnables();
    }

    std::filesystem::path WireLog() const { return exe_.path() / "wire.log"; }

    // A Q45 of the server connected to the simulator and read.
    bool Connect() {
        // The wrapper is bound and its signal connected before AsyncConnect, so that the change to
        // QUALITY_CURRENT cannot slip by unnoticed. False means that it did not come within 60
        // seconds.
        access_->start();
        unit_ = access_->createQ45();
        unitWrapper_.bind(unit_);
        bool current = false;
        QObject::connect(
            &unitWrapper_, &client::TTANDUUnit::QualityChanged,
            [&current](EQuality quality) { current = current || quality == QUALITY_CURRENT; });
        client::check(unit_.put_ConnectionType(CONN_TCP));
        client::check(
            unit_.put_ConnectionString(platform::UString(connection_.begin(), connection_.end())));
        client::check(unit_.AsyncConnect());
        return WaitFor([&] { return current; }, 60s);
    }

    // How many frames of `command` for input 1 that `also` accepts the unit received.
    std::size_t ReceivedForInput1(std::uint16_t command,
                                  const std::function<bool(const sim::SimFrame&)>& also) {
        // Counts over the whole log since the start, so one call proves little; the test takes a
        // count before an action and waits for it to grow.
        std::size_t count = 0;
        for (const sim::SimFrame& frame : Received(WireLog()))
            if (frame.command == command && frame.channel() == 1 &&
                frame.group() == GRP_LINE_INPUT && also(frame))
                ++count;
        return count;
    }

    // The order of these members matters: the environment settings take their paths from `world_`,
    // and `access_` uses `executor_`, so each is built after what it needs and destroyed before
    // it.
    platform::testing::TempFolder exe_;
    serverapp_testing::ServerWorld world_;
    ScopedEnvironment runtime_;
    ScopedEnvironment home_;
    ScopedEnvironment hunters_;
    bool registered_ = false;
    std::unique_ptr<ChildProcess> sim_;
    std::string connection_;
    client::QtExecutor executor_;
    std::unique_ptr<client::ServerAccess> access_;
    ITANDUUnitObjProxy unit_;
    client::TTANDUUnit unitWrapper_;
    shell::test::ScriptedPresenter presenter_;
};

TEST_F(InputSettingsEndToEndTest, GainMeterAndCloseReachTheSimulatedQ45) {
    // Checked in order of dependence, so a failure names the first thing that went wrong:
    // registration, simulator, then connection.
    ASSERT_TRUE(registered_);
    ASSERT_FALSE(connection_.empty()) << "unitsim did not start";
    ASSERT_TRUE(Connect());
    shell::MeterEnableList::instance().AddMeterEnable(GRP_LINE_INPUT, 1, MT_POSTGAIN, false);

    auto form = std::make_unique<TfrmInputSettings>(presenter_);
    ASSERT_NO_THROW(form->SetUnit(unit_));
    form->show();
    // The label is checked because the frame counts below look for channel 1; another row in first
    // place would make them wait for the wrong input.
    ChannelRow* input1 = form->Rows().at(0);
    ASSERT_EQ(input1->Label(), "Input 1");

    const auto anyFrame = [](const sim::SimFrame&) { return true; };
    // Gain frames may have been sent while connecting, so only growth beyond this count shows that
    // moving the slider reached the unit.
    const std::size_t gainsBefore = ReceivedForInput1(kCmdGain, anyFrame);
    input1->findChild<controls::TbsMinMaxSlider*>("sldGain")->SetPosition(-6);
    EXPECT_TRUE(WaitFor([&] { return ReceivedForInput1(kCmdGain, anyFrame) > gainsBefore; }))
        << "no gain frame for input 1";

    auto* box = input1->findChild<QCheckBox*>("ckbMeterEnable");
    ASSERT_TRUE(box->isEnabled());
    box->click();
    auto* display = input1->findChild<controls::ValueDisplay*>("dspMeter");
    // A display that has moved off -50 is taken as proof that a reading came through.
    EXPECT_TRUE(WaitFor([&] { return display->Value() != -50; }, 10s)) << "no reading shown";

    // The word count is tested before word(1) is read, so a shorter frame is simply not a match. A
    // zero in that word is what counts as the meter being switched off.
    const auto meterOff = [](const sim::SimFrame& frame) {
        return frame.value() == MT_POSTGAIN && frame.wordCount() > 1 && frame.word(1) == 0;
    };
    // Counted just before the dialog is accepted, so that frames already in the log are not taken
    // for the one that closing it sends.
    const std::size_t offsBefore = ReceivedForInput1(kCmdMeterSwitch, meterOff);
    form->accept();
    EXPECT_TRUE(WaitFor([&] { return ReceivedForInput1(kCmdMeterSwitch, meterOff) > offsBefore; }))
        << "no meter-off frame for input 1";
    // No message box may have been asked for on the way, which would point to an error shown to
    // the user.
    EXPECT_TRUE(presenter_.boxes.empty());
    form.reset();
}

}  // namespace
}  // namespace dialogs::endtoend
