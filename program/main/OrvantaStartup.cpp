#include "program/main/OrvantaStartup.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "program/client/QtExecutor.h"
#include "program/client/ServerAccess.h"
#include "program/data/TdmMain.h"
#include "program/main/TfrmMain.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/ScreenFit.h"
#include "program/shell/SingleInstance.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TDLLRes.h"
#include "program/shell/TerminationSignals.h"
#include "program/shell/TfrmMessageLog.h"
#include "program/shell/TfrmMessages.h"
#include "program/shell/TfrmSplash.h"

namespace shell {
namespace {

QString environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// Whether Qt has somewhere to show windows at all.
bool displayAvailable() {
    return !environment("QT_QPA_PLATFORM").isEmpty() || !environment("DISPLAY").isEmpty() ||
           !environment("WAYLAND_DISPLAY").isEmpty();
}

// Whether a person can see (and answer) a box: not on the offscreen platforms.
bool displayVisible() {
    const QString platform = environment("QT_QPA_PLATFORM");
    if (platform.startsWith(u"offscreen") || platform.startsWith(u"minimal")) return false;
    return !environment("DISPLAY").isEmpty() || !environment("WAYLAND_DISPLAY").isEmpty() ||
           !platform.isEmpty();
}

// The box of a start that cannot go on: before any window of the program, so the
// system's own box, and always a line on stderr.
int failStart(const QString& message, int argc, char** argv) {
    std::fprintf(stderr, "Orvanta: %s\n", message.toLocal8Bit().constData());
    if (displayVisible()) {
        QApplication application(argc, argv);
        QMessageBox::critical(nullptr, QStringLiteral("Error"), message, QMessageBox::Ok);
    }
    return 1;
}

}  // namespace

OrvantaStartup::OrvantaStartup(ServerConnector connector, QStringList arguments)
    : connector_(std::move(connector)), arguments_(std::move(arguments)) {}

OrvantaStartup::~OrvantaStartup() {
    installMessagePresenter(nullptr);
    main_.reset();
    splash_.reset();
    server_.reset();
    executor_.reset();
}

int OrvantaStartup::connectServer(TfrmMain::ServerObjects& objects) {
    if (connector_) return connector_(objects);
    executor_ = std::make_unique<client::QtExecutor>();
    server_ = std::make_unique<client::ServerAccess>(
        client::ServerAccess::Options{executor_->executor(), std::chrono::milliseconds(10000)});
    try {
        server_->start();
    } catch (const client::ServerError& error) {
        return client::ServerAccess::reportUnreachable(messagePresenter(), error);
    }
    objects = TfrmMain::ServerObjects::of(*server_);
    return 0;
}

void OrvantaStartup::onMessage(const QString& message) {
    if (message != QLatin1String(SingleInstance::kActivate)) return;
    if (main_) {
        main_->bringToFront();
    } else if (splash_) {
        splash_->raise();
    }
}

void OrvantaStartup::requestEnd() {
    endRequested_ = true;
    if (main_) main_->endSession();
}

int OrvantaStartup::run() {
    ScreenFit::keepWindowsOnScreen();
    instance_ = std::make_unique<SingleInstance>(QString::fromLatin1(kInstanceName));
    switch (instance_->start()) {
        case SingleInstance::Result::Second:
            instance_->handOff();
            return 0;
        case SingleInstance::Result::Failed:
            // Still usable; only a second start would not find this one.
            AddErrorLogLine(QStringLiteral("Orvanta cannot keep to one instance: ") +
                            instance_->errorText());
            break;
        case SingleInstance::Result::First:
            instance_->setMessageHandler([this](const QString& message) { onMessage(message); });
            break;
    }
    // Until the main window exists, a box belongs to the splash, so it shows above it
    // (a box without an owner could stand behind the splash, where nobody reads it).
    installMessagePresenter(std::make_unique<FormMessagePresenter>([this]() -> QWidget* {
        if (main_) return main_.get();
        return splash_ && splash_->isVisible() ? splash_.get() : nullptr;
    }));

    splash_ = std::make_unique<TfrmSplash>();
    splash_->show();
    WaitWithMessagesUntil(platform::Clock::TimePoint::max(),
                          [this] { return endRequested_ || !splash_->timerRunning(); });

    int exitCode = 0;
    TfrmMain::ServerObjects objects;
    if (!endRequested_) {
        exitCode = connectServer(objects);
        if (exitCode != 0) splash_.reset();
    }
    if (!endRequested_ && exitCode == 0) {
        // The program's name, not a display name: the window system would add a display
        // name to every window's title, and the caption is the whole title.
        QCoreApplication::setApplicationName(QStringLiteral("Orvanta"));
        main_ = std::make_unique<TfrmMain>(ErrorLog::instance(), std::move(objects), arguments_);
        RestoreFormPosition(*main_, true);
        messageLog_ = new TfrmMessageLog(ErrorLog::instance(), main_.get());
        main_->setMessageLog(messageLog_);
        bool closed = false;
        main_->setOnClosed([&closed] {
            closed = true;
            QCoreApplication::quit();
        });
        splash_->hide();
        splash_.reset();
        main_->show();
        if (endRequested_) main_->close();
        if (!closed) QCoreApplication::exec();
        main_->setOnClosed(nullptr);
    }

    installMessagePresenter(nullptr);
    messageLog_ = nullptr;
    main_.reset();
    splash_.reset();
    // The objects go before the connection they came through.
    objects = TfrmMain::ServerObjects();
    server_.reset();
    executor_.reset();
    instance_.reset();
    return exitCode;
}

int OrvantaMain(int argc, char** argv) {
    ProgramFolders::install(ProgramFolders::fromEnvironment());
    TDLLRes::Failure failure;
    std::unique_ptr<TDLLRes> resources = TDLLRes::Create(ExeFolder() + "libQuoril.so", failure);
    if (!resources) return failStart(failure.message, argc, argv);
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "Orvanta: no display to show its windows on (DISPLAY, "
                     "WAYLAND_DISPLAY or QT_QPA_PLATFORM)\n");
        return 1;
    }

    QApplication application(argc, argv);
    TDLLRes::install(std::move(resources));
    data::TdmMain::install(std::make_unique<data::TdmMain>(DataFolder().toStdString(),
                                                           DatabaseFolder().toStdString()));
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    OrvantaStartup startup({}, arguments);
    TerminationSignals signals([&startup] { startup.requestEnd(); });
    const int exitCode = startup.run();
    data::TdmMain::install(nullptr);
    return exitCode;
}

}  // namespace shell
