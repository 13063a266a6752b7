// Renders Orvanta's main window with a unit online into a PNG file for the README:
// orvanta_main_screenshot <file>. Run through scripts/screenshots, which starts the
// simulated unit, points the server's network hunter at it and sets the offscreen
// platform; the window reaches the server as the program does and connects to the
// first unit its connection list shows.
#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/clock/Clock.h"
#include "program/client/QtExecutor.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerAccess.h"
#include "program/data/TdmMain.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/SystemMovieView.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TDLLRes.h"
#include "program/main/ConnectionList.h"
#include "program/main/TfrmMain.h"
#include "program/main/UnitLifeCycle.h"

namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

int fail(const char* message) {
    std::fprintf(stderr, "orvanta_main_screenshot: %s\n", message);
    return 1;
}

// Connects to the first unit the connection list shows, as a click on it does, and
// waits until the unit is online with every value read.
bool connectFirstUnit(shell::TfrmMain& window) {
    QListWidget* list = window.connectionList()->olstLocator();
    if (!waitFor([&] { return list->count() > 0; }, 30s)) return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    auto* view = dynamic_cast<shell::SystemMovieView*>(window.movie());
    return view != nullptr &&
           waitFor(
               [&] {
                   return window.lifeCycle().state() == shell::UnitState::Online &&
                          view->statusText().endsWith(u": Online");
               },
               30s);
}

int render(const QString& path, shell::HeadlessMessagePresenter* presenter) {
    shell::ProgramFolders::install(shell::ProgramFolders::fromEnvironment());
    shell::TDLLRes::Failure failure;
    std::unique_ptr<shell::TDLLRes> resources =
        shell::TDLLRes::Create(shell::ExeFolder() + "libQuoril.so", failure);
    if (!resources) return fail(qPrintable(failure.message));
    shell::TDLLRes::install(std::move(resources));
    data::TdmMain::install(std::make_unique<data::TdmMain>(shell::DataFolder().toStdString(),
                                                           shell::DatabaseFolder().toStdString()));

    client::QtExecutor executor;
    client::ServerAccess access(client::ServerAccess::Options{executor.executor(), 10000ms});
    try {
        access.start();
    } catch (const client::ServerError& error) {
        return fail(qPrintable(client::ServerAccess::unreachableText(error)));
    }
    int result = 0;
    {
        shell::TfrmMain window(
            shell::ErrorLog::instance(),
            {access.locator(), access.clipBoard(),
             [&access](TANDUServeLib::eObjectType type) { return access.createUnit(type); }});
        window.show();
        // The hunters look again at once instead of at the end of their wait.
        client::runServerCommand(shell::messagePresenter(),
                                 [&] { client::check(access.locator().AsyncRefresh()); });
        if (!connectFirstUnit(window)) {
            result = fail("no unit came online");
        } else {
            // What the unit reports once online (labels, LEDs) settles first.
            shell::WaitWithMessages(1.0);
            if (!window.grab().save(path, "PNG")) {
                result = fail("cannot write the picture");
            } else {
                std::printf("%s\n", qPrintable(path));
            }
        }
        // A unit the window's reading left with changes goes without being saved.
        presenter->scriptAnswer(shell::kBoxResultNo);
        window.close();
    }
    data::TdmMain::install(nullptr);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return fail("usage: orvanta_main_screenshot <file.png>");
    QApplication application(argc, argv);
    auto presenter = std::make_unique<shell::HeadlessMessagePresenter>();
    shell::HeadlessMessagePresenter* boxes = presenter.get();
    shell::installMessagePresenter(std::move(presenter));
    const int result = render(QString::fromLocal8Bit(argv[1]), boxes);
    shell::installMessagePresenter(nullptr);
    return result;
}
