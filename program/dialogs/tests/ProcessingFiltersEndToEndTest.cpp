// Real processes: the device server as built, registered in a world of its own and
// activated by the program's ServerAccess, and unitsim playing a Q45 whose wire log
// shows what reaches the unit; "Processing Settings" offscreen on that unit, with the
// filter editor and the compressor its "Filter" and "Comp" buttons open.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QPushButton>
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
#include "program/dialogs/DialogLauncher.h"
#include "program/dialogs/TfrmCompressor.h"
#include "program/dialogs/TfrmProcessing.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/filter/TTANDUFilterControl.h"
#include "program/dialogs/filter/TTANDUFilterItem.h"
#include "program/dialogs/filter/TTANDUFilterNode.h"
#include "program/dialogs/filter/TTANDUFilterNodes.h"
#include "program/dialogs/filter/TfrmFilter.h"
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

constexpr std::uint16_t kCmdFilter = 116;
constexpr std::uint16_t kCmdCompress = 136;

// Handles messages while it waits, so signals and replies that arrive through the event loop can
// make the condition true.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

// Turns the two digits at `at` into a byte: "7f" gives 127. std::stoul throws on text that is not
// hex, so Received filters the digits beforehand.
std::uint8_t HexByte(const std::string& text, std::size_t at) {
    return static_cast<std::uint8_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}

// The frames the unit received so far, from its wire log.
std::vector<sim::SimFrame> Received(const std::filesystem::path& log) {
    // Reads the log from its start on each call, so the result covers the whole run so far and not
    // just what is new.
    std::vector<sim::SimFrame> frames;
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with("recv ")) continue;
        std::string hex;
        for (char c : line.substr(5))
            if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
        std::vector<std::uint8_t> bytes;
        // A last digit without a partner is left out: five digits give two bytes.
        for (std::size_t at = 0; at + 1 < hex.size(); at += 2) bytes.push_back(HexByte(hex, at));
        // Bytes that do not decode as a frame are skipped, not reported.
        if (auto frame = sim::SimFrame::decode(bytes.data(), bytes.size()))
            frames.push_back(*frame);
    }
    return frames;
}

// An environment variable set for one test and put back afterwards.
class ScopedEnvironment {
  public:
    // Keeps the pointer to the name, not a copy, so the name must outlive the object; the fixture
    // passes literals.
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        // A variable that was set but empty is put back as empty; one that did not exist is
        // removed again.
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A second copy would restore the variable at a moment of its own.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

class ProcessingFiltersEndToEndTest : public ::testing::Test {
  protected:
    // The comma expression creates the application before the first variable changes. The
    // initializers read world_, which therefore has to be declared ahead of them.
    ProcessingFiltersEndToEndTest()
        : runtime_("XDG_RUNTIME_DIR", (shell::testing::application(), world_.runtime().string())),
          home_("VANTOREL_HOME", world_.home().string()),
          hunters_("VANTOREL_HUNTERS", "off") {
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        // The list is shared by the whole process, so entries left by an earlier test are dropped
        // here, and the destructor does the same for the next one.
        shell::MeterEnableList::instance().ClearMeterEnables();
        world_.setApplicationPath(world_.install().string());
        serverapp_testing::ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT,
                                                         {"/RegServer"});
        registered_ = registration.exitCode(20s) == 0;
        sim_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            (platform::rpc::test::binFolder() / "unitsim").string(), "--model", "Q45", "--address",
            "127.0.0.13", "--port", "0", "--udp-port", "-1", "--meter-rate", "30", "--wire-log",
            WireLog().string()});
        // Reads a single line and expects the address in it. Otherwise connection_ stays empty,
        // which the test reports as unitsim not having started.
        if (auto line = sim_->readLine(); line && line->starts_with("tcp "))
            connection_ = line->substr(4);
        access_ = std::make_unique<client::ServerAccess>(
            client::ServerAccess::Options{executor_.executor(), 10s});
    }
    ~ProcessingFiltersEndToEndTest() override {
        // The wrapper lets go of the unit before the proxy, the access object and the connections
        // go. The variables are members, so they still hold while the server's socket is looked up
        // below.
        unitWrapper_.unbind();
        unit_ = ITANDUUnitObjProxy();
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started is not ours to reap; end it by its id.
        const int fd = platform::rpc::connectUnixSocket(
            platform::rpc::socketPathForAppId(APPID_TANDUServe), 2s);
        if (fd >= 0) {
            ucred peer{};
            socklen_t size = sizeof peer;
            if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.pid > 0)
                ::kill(peer.pid, SIGTERM);
            ::close(fd);
        }
        // The pid is checked because kill with 0 would signal the test's own process group.
        if (sim_->pid() > 0) ::kill(sim_->pid(), SIGTERM);
        shell::MeterEnableList::instance().ClearMeterEnables();
    }

    std::filesystem::path WireLog() const { return exe_.path() / "wire.log"; }

    // A Q45 of the server connected to the simulator and read.
    bool Connect() {
        access_->start();
        unit_ = access_->createQ45();
        // Bound before AsyncConnect, so the wrapper is already listening when the quality changes.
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

    // How many frames of `command` that `also` accepts the unit received.
    std::size_t ReceivedOf(std::uint16_t command,
                           const std::function<bool(const sim::SimFrame&)>& also) {
        // Counts from the start of the log. Frames sent while connecting may match too, so callers
        // take a count before they act and wait for a higher one.
        std::size_t count = 0;
        for (const sim::SimFrame& frame : Received(WireLog()))
            if (frame.command == command && also(frame)) ++count;
        return count;
    }

    platform::testing::TempFolder exe_;
    serverapp_testing::ServerWorld world_;
    // Declared after world_, so the variables are put back before the folders they point to go
    // away.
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

TEST_F(ProcessingFiltersEndToEndTest, AFilterAndTheCompressorReachTheSimulatedQ45) {
    ASSERT_TRUE(registered_);
    ASSERT_FALSE(connection_.empty()) << "unitsim did not start";
    ASSERT_TRUE(Connect());

    // The window's entries, without their modal loops.
    std::unique_ptr<filter::TfrmFilter> filterForm;
    // The launcher's entries capture both pointers by reference, so these are declared before the
    // launcher and outlive it.
    std::unique_ptr<TfrmCompressor> compressor;
    DialogLauncher launcher;
    // Each entry builds its form and returns at once, which leaves the test free to work the form
    // after the click that opened it.
    launcher.entries().showFilter = [&](const DialogLauncher::Object& block,
                                        const QString& channelName, int unitType) {
        filterForm = std::make_unique<filter::TfrmFilter>(presenter_);
        ASSERT_NO_THROW(filterForm->SetObject(block, channelName, unitType));
    };
    launcher.entries().showCompressor = [&](const ITANDUProcBlockProxy& block) {
        compressor = std::make_unique<TfrmCompressor>(presenter_);
        ASSERT_NO_THROW(compressor->SetBlock(block));
    };
    auto form = std::make_unique<TfrmProcessing>(presenter_, launcher);
    ASSERT_NO_THROW(form->SetUnit(unit_));
    form->show();
    ChannelRow* blockA = form->Rows().at(0);
    auto* filterButton = blockA->findChild<controls::ImageToggleButton*>("btnFilter");
    ASSERT_NE(filterButton, nullptr);

    filterButton->click();
    ASSERT_NE(filterForm, nullptr);
    EXPECT_EQ(filterForm->windowTitle(), blockA->Label() + " Filter");
    // The filter type is in the low byte of the value: 0x0206 gives 6 and matches, 0x0207 does
    // not.
    const auto peq = [](const sim::SimFrame& frame) { return (frame.value() & 0xFF) == 6; };
    // Taken before the click, since a frame counted afterwards could already be the one expected.
    const std::size_t before = ReceivedOf(kCmdFilter, peq);
    filterForm->findChild<QPushButton*>("btnAdd")->click();
    EXPECT_TRUE(WaitFor([&] { return ReceivedOf(kCmdFilter, peq) > before; }))
        << "no PEQ filter frame";
    // Emptying the pointer makes the next null check meaningful: it passes only if the second
    // click builds a new form.
    filterForm->reject();
    filterForm.reset();

    // Opened again, the node is the unit's.
    filterButton->click();
    ASSERT_NE(filterForm, nullptr);
    // The item belongs to the form, so it must not be used after the form is reset.
    filter::TTANDUFilterItem* item = filterForm->FilterPlot().ActiveItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Nodes().Count(), 1);
    auto* types = filterForm->findChild<QComboBox*>("cbxType");
    // The form may show the node later than it opens, so the type box is waited for instead of
    // read once.
    EXPECT_TRUE(WaitFor([&] { return types->isEnabled() && types->currentText() == "PEQ"; }, 10s));
    filterForm->reject();
    filterForm.reset();

    blockA->findChild<controls::ImageToggleButton*>("btnCompressor")->click();
    ASSERT_NE(compressor, nullptr);
    // The threshold is the signed high byte: -20 is 0xEC, so 0xEC00 shifted right by eight gives
    // 236, which the cast turns back into -20.
    const auto threshold20 = [](const sim::SimFrame& frame) {
        return static_cast<std::int8_t>(frame.value() >> 8) == -20;
    };
    const std::size_t compressBefore = ReceivedOf(kCmdCompress, threshold20);
    compressor->Edit(TfrmCompressor::kThreshold)->SetValue(-20);
    EXPECT_TRUE(WaitFor([&] { return ReceivedOf(kCmdCompress, threshold20) > compressBefore; }))
        << "no compressor frame with the threshold";
    compressor->reject();
    compressor.reset();
    // Message boxes go to the scripted presenter, so an error shown by one of the three windows
    // fails the test here.
    EXPECT_TRUE(presenter_.boxes.empty());
    // Closed while the unit is still bound; the fixture releases it afterwards.
    form->reject();
    form.reset();
}

}  // namespace
}  // namespace dialogs::endtoend
