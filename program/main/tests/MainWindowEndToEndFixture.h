#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "idl/TANDUServeLib.h"
#include "platform/clock/Clock.h"
#include "platform/rpc/RpcClient.h"
#include "platform/rpc/RpcPaths.h"
#include "platform/rpc/UnixSocket.h"
#include "platform/rpc/tests/RpcTestEnvironment.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/main/ConnectionList.h"
#include "program/main/MainStatusBar.h"
#include "program/main/TfrmMain.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/FileChooser.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/SystemMovieView.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "server/app/tests/ServerFixture.h"

// Real processes: the device server as built, registered in a world of its own and
// started by the window's activation, whose network hunter finds unitsim playing a Q45
// on a loopback address; the main window offscreen on a real ServerAccess.
namespace shell::test {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using platform::rpc::test::ChildProcess;

constexpr char kUnitAddress[] = "127.0.0.11";
constexpr char kUnitLabel[] = "Training room";

inline std::string Program(const char* name) {
    return (platform::rpc::test::binFolder() / name).string();
}

inline bool WaitFor(const std::function<bool()>& done, std::chrono::seconds limit = 30s) {
    return WaitWithMessagesUntil(platform::Clock::current().deadlineAfter(
                                     std::chrono::duration_cast<platform::Clock::Duration>(limit)),
                                 done);
}

// An environment variable set for one test and put back afterwards.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// A port free on the loopback network now, for the server and the simulator to share.
inline int FreePort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0;
    ::close(fd);
    return bound ? ntohs(local.sin_port) : 0;
}

// unitsim playing a Q45 on its own loopback address. The server takes the discovery port
// first; the unit joins it on its own address.
class SimulatedQ45 {
  public:
    // The frames the unit receives and sends go to `wireLog`, a line each.
    SimulatedQ45(int tcpPort, int udpPort, const std::filesystem::path& wireLog)
        : tcpPort_(tcpPort) {
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            Program("unitsim"), "--model", "Q45", "--address", kUnitAddress, "--port",
            std::to_string(tcpPort), "--udp-address", kUnitAddress, "--udp-port",
            std::to_string(udpPort), "--label", kUnitLabel, "--wire-log", wireLog.string()});
        while (const auto line = process_->readLine()) {
            if (line->starts_with("udp ")) {
                started_ = true;
                break;
            }
        }
    }
    ~SimulatedQ45() {
        if (process_->pid() > 0) ::kill(process_->pid(), SIGTERM);
    }
    bool started() const { return started_; }
    std::string connectionString() const {
        return std::string(kUnitAddress) + ":" + std::to_string(tcpPort_);
    }

    // The TCP links the unit has now: established sockets on its address and port.
    int links() const {
        std::ifstream table("/proc/net/tcp");
        std::string line;
        std::getline(table, line);  // the heading
        char local[32];
        std::snprintf(local, sizeof local, "0B00007F:%04X", tcpPort_);
        int count = 0;
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, localAddress, remoteAddress, state;
            fields >> slot >> localAddress >> remoteAddress >> state;
            if (localAddress == local && state == "01") ++count;
        }
        return count;
    }

  private:
    std::unique_ptr<ChildProcess> process_;
    int tcpPort_ = 0;
    bool started_ = false;
};

class MainWindowEndToEndTest : public ::testing::Test {
  protected:
    MainWindowEndToEndTest()
        : runtime_("XDG_RUNTIME_DIR", (testing::application(), world_.runtime().string())),
          home_("VANTOREL_HOME", world_.home().string()),
          hunters_("VANTOREL_HUNTERS", "network"),
          discovery_("VANTOREL_DISCOVERY",
                     std::string(kUnitAddress) + ":" + std::to_string(udpPort_)),
          unitPort_("VANTOREL_UNIT_PORT", std::to_string(tcpPort_)) {
        testing::installFolders(exe_.path());
        testing::installBuiltResources();
        std::filesystem::create_directories(exe_.path() / "Doc");
        platform::testing::writeFile((exe_.path() / "Doc" / "Orvanta-en.html").string(),
                                     "<html></html>");
        auto presenter = std::make_unique<HeadlessMessagePresenter>([this](const QString& line) {
            boxes_.append(line);
            if (onBox_) onBox_(line);
        });
        presenter_ = presenter.get();
        installMessagePresenter(std::move(presenter));
        world_.setApplicationPath(world_.install().string());
        serverapp_testing::ServerProcessRun registration(world_, ORVANTASERVE_TEST_VARIANT,
                                                         {"/RegServer"});
        registered_ = registration.exitCode(20s) == 0;
        access_ = std::make_unique<client::ServerAccess>(
            client::ServerAccess::Options{executor_.executor(), 10s});
    }
    ~MainWindowEndToEndTest() override {
        window_.reset();
        unit_.reset();
        access_.reset();
        platform::rpc::closeAllConnections();
        // The server that activation started ends before its world goes.
        world_.endServers();
        installMessagePresenter(nullptr);
    }

    static pid_t ServingProcess() {
        return serverapp_testing::ServerWorld::servingProcess(
            platform::rpc::socketPathForAppId(TANDUServeLib::APPID_TANDUServe));
    }

    // The window on the server, as the program makes it.
    TfrmMain& openWindow() {
        access_->start();
        client::ServerAccess* access = access_.get();
        window_ = std::make_unique<TfrmMain>(log_, TfrmMain::ServerObjects::of(*access));
        window_->show();
        unit_ = std::make_unique<SimulatedQ45>(tcpPort_, udpPort_, wireLog());
        // The hunters scan again at once instead of at the end of their wait.
        client::check(access->locator().AsyncRefresh());
        return *window_;
    }

    // What the view's status line says of the unit online: its name as the unit reads it
    // now. The unit is online before its record, and so its name, has come, so a wait
    // asks again each time.
    static QString onlineText(TfrmMain& window) {
        platform::UString name;
        client::check(window.lifeCycle().currentUnit().get_Name(&name));
        return QString::fromStdU16String(name) + ": Online";
    }

    std::filesystem::path wireLog() const { return exe_.path() / "wire.log"; }

    // Waits for the simulated unit in the connection list and clicks it; true once the
    // unit is online.
    bool connectListedUnit(TfrmMain& window) {
        QListWidget* list = window.connectionList()->olstLocator();
        if (!WaitFor([&] { return list->count() == 1; })) return false;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
        return WaitFor([&] { return window.lifeCycle().state() == UnitState::Online; });
    }

    platform::testing::TempFolder exe_;
    serverapp_testing::ServerWorld world_;
    const int tcpPort_ = FreePort(SOCK_STREAM);
    const int udpPort_ = FreePort(SOCK_DGRAM);
    ScopedEnvironment runtime_;
    ScopedEnvironment home_;
    ScopedEnvironment hunters_;
    ScopedEnvironment discovery_;
    ScopedEnvironment unitPort_;
    bool registered_ = false;
    QStringList boxes_;
    // Called as each box is shown, with its line.
    std::function<void(const QString&)> onBox_;
    HeadlessMessagePresenter* presenter_ = nullptr;
    ErrorLog log_;
    client::QtExecutor executor_;
    std::unique_ptr<client::ServerAccess> access_;
    std::unique_ptr<TfrmMain> window_;
    std::unique_ptr<SimulatedQ45> unit_;
};

}  // namespace shell::test
