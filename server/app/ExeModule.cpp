#include "server/app/ExeModule.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "idl/ServerRegistration.h"
#include "platform/com/Module.h"
#include "platform/registry/Registry.h"
#include "server/app/ClassObjectHost.h"
#include "server/app/ServerPresenter.h"
#include "server/app/ServerSwitch.h"
#include "server/core/kdp/KDPBinPacket.h"
#include "server/core/kdp/KDPCommandTables.h"
#include "server/core/kdp/KDPProtocol.h"
#include "server/core/service/FireEvent.h"
#include "server/core/service/InvokeThreadColl.h"
#include "server/core/service/LogFile.h"
#include "server/core/service/RegistryHelpers.h"
#include "server/core/service/ServerProcess.h"
#include "server/core/text/TextConvert.h"
#include "server/core/text/VersionText.h"
#include "server/model/ObjectClipboard.h"
#include "server/services/LiveServiceObjects.h"

namespace {

constexpr platform::Clock::Duration kPumpInterval = std::chrono::milliseconds(20);

// Hands trouble reports from any thread to the module on the main thread.
class LoopTroubleSink final : public TroubleReportSink {
  public:
    explicit LoopTroubleSink(CExeModule& module) : module_(module) {}
    void post(TroubleReport report) override {
        module_.Loop().post(
            [this, report = std::move(report)] { module_.HandleTroubleReport(report); });
    }

  private:
    CExeModule& module_;
};

std::string hexCode(const char* step, platform::com::HRESULT hr) {
    char text[64];
    std::snprintf(text, sizeof text, "%s returned %8.8lX", step,
                  static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
    return text;
}

}  // namespace

CExeModule::CExeModule(Options options)
    : options_(std::move(options)),
      presenter_(*options_.presenter),
      idleMonitor_([] { return platform::com::Module::instance().lockCount(); },
                   [this] { loop_.quit(0); }),
      troubleHandler_(nullptr, *this, texts_.title) {
    previousSink_ = installTroubleReportSink(std::make_shared<LoopTroubleSink>(*this));
    CTANDULocator::Install(&locator_);
    // The service objects' events: a change of the connection list is announced on the
    // main thread, a hunted unit goes through the event pool, and a copy into the
    // clipboard store reaches the clipboard's clients on the copying thread.
    locator_.SetAnnouncer(
        [this] { loop_.post([] { LiveServiceObjects::FireConnectionsChanged(); }); });
    locator_.SetFoundNetworkUnitHandler([](const std::string& address, int unitType) {
        LiveServiceObjects::FireAsyncFoundNetworkUnit(address, unitType);
    });
    ObjectClipboard::SetChangedHook([] { LiveServiceObjects::FireClipboardChanged(); });
}

CExeModule::~CExeModule() {
    idleMonitor_.Stop();
    if (started_) Shutdown();
    installTroubleReportSink(previousSink_);
    ObjectClipboard::SetChangedHook({});
    locator_.SetFoundNetworkUnitHandler({});
    locator_.SetAnnouncer({});
    if (CTANDULocator::Current() == &locator_) CTANDULocator::Install(nullptr);
}

int CExeModule::Run(std::string_view commandLine) {
    CheckRegistration();

    const ServerSwitch serverSwitch = parseServerSwitch(commandLine);
    startedByActivation_ = startedByActivation(commandLine);
    if (serverSwitch != ServerSwitch::None)
        return RunSwitch(serverSwitch == ServerSwitch::RegServer);

    platform::com::Module::instance().setZeroHook([this] { idleMonitor_.Signal(); });
    idleMonitor_.Start();

    int exitCode = 1;
    // The single-instance lock decides first: a server ending lets it go only once
    // its socket is gone, so the holder can always take the socket. A second instance
    // therefore never offers class objects at all.
    if (TakeInstance() && CreateWindow() && RegisterClassObjects() && StartUp())
        exitCode = loop_.run();
    // A critical report's code stands even when an idle end came in behind it.
    exitCode = std::max(exitCode, criticalExitCode_);

    if (options_.classObjects) options_.classObjects->RevokeClassObjects();
    instanceLock_.release();
    platform::Clock::current().sleepFor(kExitWait);
    if (started_) Shutdown();
    if (windowCreated_) presenter_.RemoveIcon();
    // Nothing of the module may be reached by a client call once it is gone: close the
    // connections (their references and sinks go with them), then join the event
    // workers whose calls into those clients have now ended.
    if (options_.classObjects) options_.classObjects->Disconnect();
    CInvokeThreadColl::JoinStuckWorkers();
    // Engines of units let go of on their own threads end before the process does.
    kdp::CKDPProtocol::JoinRetired();

    idleMonitor_.Stop();
    platform::com::Module::instance().setZeroHook({});
    return exitCode;
}

bool CExeModule::RegisterClassObjects() {
    if (!options_.classObjects) return true;
    const platform::com::HRESULT hr = options_.classObjects->RegisterClassObjects();
    classObjectsRegistered_ = platform::com::succeeded(hr);
    // Without its class objects no client can reach the server: the user learns of it
    // and the server does not run unreachable.
    if (!classObjectsRegistered_) {
        presenter_.ShowBox("RegisterClassObjects", hexCode("RegisterClassObjects", hr),
                           BoxIcon::Error);
    }
    return classObjectsRegistered_;
}

int CExeModule::RunSwitch(bool registering) {
    platform::Registry registry;
    const platform::com::HRESULT hr =
        registering ? TANDUServeLib::registerServer(registry, options_.executablePath)
                    : TANDUServeLib::unregisterServer(registry);
    if (platform::com::failed(hr)) {
        std::fprintf(stderr, "%s failed: %8.8lX\n", registering ? "RegServer" : "UnregServer",
                     static_cast<unsigned long>(static_cast<std::uint32_t>(hr)));
        // Failure codes keep their meaning whatever their low byte.
        return 1;
    }
    return 0;
}

void CExeModule::CheckRegistration() {
    char value[129];
    readClassesRootString(kClassKey, "", "", value, sizeof value);
    if (value[0] != '\0') return;
    platform::Registry registry;
    const platform::com::HRESULT hr =
        TANDUServeLib::registerServer(registry, options_.executablePath);
    if (platform::com::failed(hr)) {
        presenter_.ShowBox("RegisterServer", hexCode("RegisterServer", hr), BoxIcon::Information);
    }
}

bool CExeModule::TakeInstance() {
    constexpr platform::Clock::Duration kPoll = std::chrono::milliseconds(100);
    platform::Clock& clock = platform::Clock::current();
    const platform::Clock::TimePoint deadline = clock.deadlineAfter(kEndingWait);
    for (;;) {
        switch (instanceLock_.tryAcquire()) {
            case platform::InstanceLock::Result::kAcquired:
                return true;
            case platform::InstanceLock::Result::kFailed:
                std::fprintf(stderr, "OrvantaServe: cannot take the single-instance lock: %s\n",
                             instanceLock_.errorText().c_str());
                return false;
            case platform::InstanceLock::Result::kHeldElsewhere:
                break;
        }
        // A server that ends stops taking clients before it lets the lock go; one
        // that still takes them is running.
        const pid_t serving = options_.classObjects ? options_.classObjects->ServingElsewhere() : 0;
        if (serving != 0) {
            if (startedByActivation_) {
                // Nothing to tell: the client that started this one uses the running one.
            } else if (serving > 0) {
                std::fprintf(stderr,
                             "OrvantaServe is already running (process %d); this start ends.\n",
                             static_cast<int>(serving));
            } else {
                std::fprintf(stderr,
                             "OrvantaServe is already running (it takes no connection now); this "
                             "start ends.\n");
            }
            return false;
        }
        if (clock.now() >= deadline) {
            std::fprintf(
                stderr,
                "OrvantaServe: the server that is ending still holds the instance after "
                "%lld s; this start ends.\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(kEndingWait).count()));
            return false;
        }
        clock.sleepFor(kPoll);
    }
}

bool CExeModule::CreateWindow() {
    if (instanceLock_.tryAcquire() != platform::InstanceLock::Result::kAcquired) return false;
    windowCreated_ = true;
    // The texts are not loaded yet: the title part stays empty until start-up.
    presenter_.ShowIcon(" [Initializing]",
                        {[this] { ShowAbout(); }, [this] { ExitQuestion(true); }});
    if (presenter_.NeedsPump()) loop_.startTimer(kPumpInterval, [this] { presenter_.Pump(); });
    presenter_.SetWaitWork([this] { loop_.runPending(); });
    return true;
}

std::string CExeModule::ReadInstallFolder() const {
    std::string folder;
    platform::Registry registry;
    const platform::RegResult result =
        registry.readString(platform::RegHive::CurrentUser, kProductKey, "ApplicationPath", folder);
    if (result != platform::RegResult::Success) {
        folder = std::filesystem::path(options_.executablePath).parent_path().string();
    } else {
        // The folder's field holds 191 characters: a longer text is cut to it.
        folder = cutToCharacters(folder, kInstallFolderChars);
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

bool CExeModule::StartUp() {
    if (!instanceLock_.held()) return false;
    installFolder_ = ReadInstallFolder();
    if (installFolder_.empty()) return false;
    ServerProcess::SetInstallFolder(installFolder_);

    resources_.Load(installFolder_ + "libQuoril.so");
    texts_ = ServerTexts::load(resources_);
    ServerProcess::SetTexts(texts_);
    troubleHandler_.setServerTitle(texts_.title);

    // The command lookups before any connection's reader needs them.
    kdp::KDPCommandTables::buildLookup();

    log_ = std::make_shared<CLogFile>(installFolder_, kLogName);
    ServerProcess::SetLog(log_);
    troubleHandler_.setLog(log_.get());

    pool_ = std::make_shared<CInvokeThreadColl>();
    installEventPool(pool_);

    runFile_ = HunterSettings::RunFilePath();
    runSettings_ = HunterSettings::ReadRunFile(runFile_);
    if (!runSettings_.empty()) {
        locator_.SetHunterSettings(HunterSettings::FromEnvironmentAndRunFile(runSettings_));
    }
    locator_.Start();

    if (timer_) loop_.cancelTimer(*timer_);
    timer_ = loop_.startTimer(kTimerInterval, [this] { OnTimer(); });

    presenter_.SetTooltip(texts_.title);
    log_->WriteTimedRecord("Initialized");
    started_ = true;
    return true;
}

void CExeModule::OnTimer() {
    if (inTick_) return;
    inTick_ = true;
    if (++ticks_ >= kTicksPerAgeing) {
        ticks_ = 0;
        if (pool_) pool_->Age();
    }
    if (std::string run = HunterSettings::ReadRunFile(runFile_); run != runSettings_) {
        runSettings_ = std::move(run);
        locator_.ReplaceHunterSettings(HunterSettings::FromEnvironmentAndRunFile(runSettings_));
        if (log_)
            log_->WriteTimedRecord(runSettings_.empty() ? "Hunting with the process's settings"
                                                        : "Hunting with the run file's settings");
    }
    locator_.OnTimer();
    inTick_ = false;
}

int CExeModule::ExitQuestion(bool asking) {
    if (shutDown_) return 1;
    const std::int32_t locks = platform::com::Module::instance().lockCount();
    if (asking && locks > ServerProcess::LiveServiceObjects() + 1) {
        if (!presenter_.AskYesNo(kExitCaption, kExitText)) return 0;
    }
    Shutdown();
    return 1;
}

void CExeModule::EndSession() {
    // A second request while the question is open ends the session without asking
    // again (the box's wait runs posted work, so it would otherwise stack boxes).
    if (endingSession_) {
        ExitQuestion(false);
        return;
    }
    endingSession_ = true;
    // The question may refuse the end of the session, but the session ends anyway.
    if (ExitQuestion(true) == 0) ExitQuestion(false);
}

void CExeModule::Shutdown() {
    if (shutDown_) return;
    shutDown_ = true;
    // Ending: no new clients from here on. A client that comes now starts a fresh
    // server, and a start that finds the lock held but nobody taking clients knows
    // this one is ending and waits for it.
    if (options_.classObjects) options_.classObjects->RevokeClassObjects();
    kdp::CKDPBinPacket::SetTerminating(true);

    locator_.Stop();

    if (log_) {
        log_->WriteTimedRecord("Terminated");
        troubleHandler_.setLog(nullptr);
        ServerProcess::SetLog(nullptr);
        log_.reset();
    }

    installEventPool(nullptr);
    if (pool_) {
        pool_->Destroy();
        pool_.reset();
    }

    // The socket went before the lock, so a server started meanwhile that takes the
    // lock finds the socket free.
    instanceLock_.release();

    if (timer_) {
        loop_.cancelTimer(*timer_);
        timer_.reset();
    }
    if (windowCreated_) {
        presenter_.RemoveIcon();
        windowCreated_ = false;
    }
    loop_.quit(0);
}

void CExeModule::ShowAbout() {
    if (aboutOpen_) return;
    aboutOpen_ = true;
    presenter_.ShowAbout(texts_.title + " Version " + serverVersionText(), texts_.notice);
    aboutOpen_ = false;
}

void CExeModule::HandleTroubleReport(const TroubleReport& report) {
    const std::optional<int> exitCode = troubleHandler_.handle(report);
    if (!exitCode) return;
    // A critical report ends the server whatever the answer, always in order.
    criticalExitCode_ = *exitCode;
    Shutdown();
    loop_.quit(*exitCode);
}

void CExeModule::showBox(const std::string& caption, const std::string& text, BoxIcon icon) {
    presenter_.ShowBox(caption, text, icon);
}

bool CExeModule::askExitQuestion() {
    return ExitQuestion(true) == 1;
}
