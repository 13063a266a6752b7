#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance/InstanceLock.h"
#include "platform/loop/EventLoop.h"
#include "server/app/IdleMonitor.h"
#include "server/core/locator/TANDULocator.h"
#include "server/core/service/ResourceFile.h"
#include "server/core/service/ServerTexts.h"
#include "server/core/service/TroubleReport.h"
#include "server/core/service/TroubleReportHandler.h"
#include "server/core/service/TroubleReportPresenter.h"

class CInvokeThreadColl;
class CLogFile;
class ClassObjectHost;
class ServerPresenter;

// The device server process: registration, the idle monitor, the class objects,
// the single-instance lock, start-up, the main loop with its one-second timer, the
// exit question and the orderly shutdown. Every user-visible step goes through the
// presenter, so the same module runs on a desktop and headless.
class CExeModule final : public TroubleReportPresenter {
  public:
    struct Options {
        ServerPresenter* presenter = nullptr;
        ClassObjectHost* classObjects = nullptr;
        // The server's executable: registered as its local server, and its folder
        // is the default install folder.
        std::string executablePath;
    };

    static constexpr char kInstanceLockName[] = "OServeInst";
    static constexpr char kLogName[] = "OrvantaServe";
    static constexpr char kClassKey[] = "CLSID\\{E3499D64-CC13-4BFA-A0C6-B1E14EB11FEF}";
    static constexpr std::size_t kInstallFolderChars = 191;
    static constexpr platform::Clock::Duration kTimerInterval = std::chrono::milliseconds(1000);
    static constexpr platform::Clock::Duration kExitWait = std::chrono::milliseconds(3000);
    static constexpr int kTicksPerAgeing = 100;
    // How long a start waits for a server that is ending to let the instance go.
    static constexpr platform::Clock::Duration kEndingWait = std::chrono::seconds(10);
    static constexpr char kExitCaption[] = "Exit Orvanta";
    static constexpr char kExitText[] =
        "There are client programs still attached.  If you exit now, you may risk system "
        "errors and faults.  Do you want to continue?";

    explicit CExeModule(Options options);
    ~CExeModule() override;
    CExeModule(const CExeModule&) = delete;
    CExeModule& operator=(const CExeModule&) = delete;

    // The whole life of the process after the command line was read; returns its
    // exit code.
    int Run(std::string_view commandLine);

    // Steps of Run, public for the module's tests.
    void CheckRegistration();
    // Takes the single-instance lock, waiting while the server that holds it is
    // ending (it no longer takes clients); false, said on standard error, when a
    // live server holds it, when the ending one does not let go within kEndingWait,
    // or when the lock cannot be taken at all.
    bool TakeInstance();
    bool CreateWindow();
    // Offers the class objects (with the lock held); false, after telling the user,
    // when clients could not reach the server.
    bool RegisterClassObjects();
    bool StartUp();
    // The exit question, with or without asking: 0 when refused, 1 when the server
    // was shut down.
    int ExitQuestion(bool asking);
    void Shutdown();
    void OnTimer();
    void ShowAbout();
    // Handles a trouble report on the main thread.
    void HandleTroubleReport(const TroubleReport& report);
    // What SIGTERM and SIGINT do: ask as for the end of the session, then end.
    void EndSession();

    platform::EventLoop& Loop() { return loop_; }
    const std::string& InstallFolder() const { return installFolder_; }
    const ServerTexts& Texts() const { return texts_; }
    CTANDULocator& Locator() { return locator_; }
    bool IsStarted() const { return started_; }
    bool IsShutDown() const { return shutDown_; }

    // TroubleReportPresenter
    void showBox(const std::string& caption, const std::string& text, BoxIcon icon) override;
    bool askExitQuestion() override;

  private:
    int RunSwitch(bool registering);
    std::string ReadInstallFolder() const;

    Options options_;
    ServerPresenter& presenter_;
    // Process-wide for the connection engines from construction to destruction.
    CTANDULocator locator_;
    platform::EventLoop loop_;
    IdleMonitor idleMonitor_;
    platform::InstanceLock instanceLock_{kInstanceLockName};
    bool windowCreated_ = false;
    // Started by a client's activation: a start that gives way to a running server
    // leaves no line on that client's terminal (the client uses the running one).
    bool startedByActivation_ = false;
    bool started_ = false;
    bool shutDown_ = false;
    bool classObjectsRegistered_ = false;

    std::string installFolder_;
    CResourceFile resources_;
    ServerTexts texts_;
    std::shared_ptr<CLogFile> log_;
    std::shared_ptr<CInvokeThreadColl> pool_;
    std::optional<platform::EventLoop::TimerId> timer_;
    int ticks_ = 0;
    bool inTick_ = false;
    // The run file's text the hunters last took (HunterSettings::RunFilePath): read at
    // start-up and at each tick, so a server started before a run, or by a client
    // without the run's environment, hunts where the run's units are while it lasts.
    std::filesystem::path runFile_;
    std::string runSettings_;
    bool endingSession_ = false;
    int criticalExitCode_ = 0;
    bool aboutOpen_ = false;
    TroubleReportHandler troubleHandler_;
    std::shared_ptr<TroubleReportSink> previousSink_;
};
