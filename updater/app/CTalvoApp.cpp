#include "updater/app/CTalvoApp.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "updater/app/QtMessagePresenter.h"
#include "updater/app/QtReplugPrompt.h"
#include "updater/core/AHardwareDatabase.h"
#include "updater/device/ADeviceManager.h"
#include "updater/windows/AMainDialog.h"

namespace {

int terminatePipe[2] = {-1, -1};

void onTerminate(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(terminatePipe[1], &byte, 1);
}

// Whether a person can see and answer a box (not on the offscreen platforms).
// VANTOREL_MESSAGE_BOXES=shown shows them there too, as a display would, so that how
// the program behaves with boxes nobody answers can be tried without one.
bool displayVisible() {
    const char* boxes = std::getenv("VANTOREL_MESSAGE_BOXES");
    if (boxes && std::string_view(boxes) == "shown") return true;
    const char* platformName = std::getenv("QT_QPA_PLATFORM");
    const QString name = platformName ? QString::fromLocal8Bit(platformName) : QString();
    return !name.startsWith(u"offscreen") && !name.startsWith(u"minimal");
}

}  // namespace

CTalvoApp::CTalvoApp(int& argc, char** argv) : QApplication(argc, argv) {
    if (pipe2(terminatePipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        terminate_ = std::make_unique<QSocketNotifier>(terminatePipe[0], QSocketNotifier::Read);
        connect(terminate_.get(), &QSocketNotifier::activated, this, [this] {
            char byte = 0;
            int received = 0;
            while (read(terminatePipe[0], &byte, 1) > 0) ++received;
            // Each signal is one request, its windows' closing part of it.
            for (int i = 0; i < received; ++i) {
                updater::GuiThreadCaller::EndAct act;
                EndRun();
                QApplication::closeAllWindows();
            }
        });
        struct sigaction action {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGINT, &action, nullptr);
    }
    // The window's close asked the end already (its close button, the desktop's close):
    // the last window going only ends the main loop.
    connect(this, &QGuiApplication::lastWindowClosed, this, [this] {
        terminated_ = true;
        QApplication::quit();
    });
}

void CTalvoApp::EndRun() {
    // Taken while the window still starts (in a nested loop), the end cannot quit a
    // main loop that has not begun: the flag keeps it from beginning.
    terminated_ = true;
    // A library call the window waits for (a device search that never returns) does
    // not hold the program.
    updater::GuiThreadCaller::EndWaits();
    QApplication::quit();
}

CTalvoApp::~CTalvoApp() {
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    terminate_.reset();
    // The library's threads send no more to windows that are gone.
    updater::GuiThreadCaller::Close();
}

bool CTalvoApp::InitInstance(AHardwareDatabase* database) {
    if (instance_.tryAcquire() == platform::InstanceLock::Result::kHeldElsewhere) {
        // No second window; but whoever started it learns why nothing came.
        std::fprintf(stderr,
                     "Flashmere: another Flashmere is already running for this user; "
                     "this one ends.\n");
        return false;
    }
    // A save cut short by the end of its process left its temporary file behind.
    if (database != nullptr) database->RemoveLeftovers();
    const bool visible = displayVisible();
    if (visible) updater::MessagePresenter::Install(std::make_shared<QtMessagePresenter>());
    QtReplugPrompt replug(visible);
    ADeviceManager::SetReplugPrompt(&replug);
    {
        // The window shows itself once it is set up; closing it ends the program.
        updater::windows::AMainDialog window(database);
        // An end asked while the window started (its close button, a signal) holds.
        if (!terminated_ && !updater::GuiThreadCaller::EndAsked()) exec();
    }
    ADeviceManager::SetReplugPrompt(nullptr);
    updater::MessagePresenter::Install(nullptr);
    return false;
}
