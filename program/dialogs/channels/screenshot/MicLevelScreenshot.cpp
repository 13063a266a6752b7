// Renders the "Level" page of Mic Settings for a simulated Q45 into a PNG file for the
// README: orvanta_mic_level_screenshot <file> <address:port>. Run through
// scripts/screenshots, which starts the device server and the simulated unit and sets
// the offscreen platform; the dialog reaches the server as the program does, with the
// level meters of the eight microphones running.
#include <QApplication>
#include <QStackedWidget>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock/Clock.h"
#include "program/client/QtExecutor.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerAccess.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/channels/TfrmMicSettings.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/shell/EventWait.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TDLLRes.h"

namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit) {
    return shell::WaitWithMessagesUntil(
        platform::Clock::current().deadlineAfter(
            std::chrono::duration_cast<platform::Clock::Duration>(limit)),
        done);
}

int fail(const char* message) {
    std::fprintf(stderr, "orvanta_mic_level_screenshot: %s\n", message);
    return 1;
}

int render(const QString& path, const std::string& connection) {
    shell::ProgramFolders::install(shell::ProgramFolders::fromEnvironment());
    shell::TDLLRes::Failure failure;
    std::unique_ptr<shell::TDLLRes> resources =
        shell::TDLLRes::Create(shell::ExeFolder() + "libQuoril.so", failure);
    if (!resources) return fail(qPrintable(failure.message));
    shell::TDLLRes::install(std::move(resources));

    client::QtExecutor executor;
    client::ServerAccess access(client::ServerAccess::Options{executor.executor(), 10000ms});
    shell::HeadlessMessagePresenter presenter;
    int result = 0;
    try {
        access.start();
        const ITANDUQ45Proxy unit = access.createQ45();
        client::TTANDUUnit events;
        events.bind(unit);
        bool current = false;
        QObject::connect(&events, &client::TTANDUUnit::QualityChanged, [&](EQuality quality) {
            current = current || quality == QUALITY_CURRENT;
        });
        client::check(unit.put_ConnectionType(CONN_TCP));
        client::check(
            unit.put_ConnectionString(platform::UString(connection.begin(), connection.end())));
        client::check(unit.AsyncConnect());
        if (!waitFor([&] { return current; }, 60s)) return fail("the unit did not come online");
        // The level meters come up ticked, as a user left them.
        for (std::int16_t mic = 1; mic <= 8; ++mic)
            shell::MeterEnableList::instance().AddMeterEnable(GRP_MIC, mic, MT_POSTGAIN, true);
        dialogs::DialogLauncher launcher;
        dialogs::TfrmMicSettings form(presenter, launcher);
        form.SetUnit(unit);
        form.PageButtons()->Button(0)->click();
        form.show();
        // Let the readings arrive and the LED bars move.
        shell::WaitWithMessages(1.5);
        if (!form.grab().save(path, "PNG"))
            result = fail("cannot write the picture");
        else
            std::printf("%s\n", qPrintable(path));
        form.reject();
        client::check(unit.AsyncDisconnect());
        shell::WaitWithMessages(0.5);
    } catch (const client::ServerError& error) {
        result = fail(qPrintable(error.text()));
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return fail("usage: orvanta_mic_level_screenshot <file.png> <address:port>");
    QApplication application(argc, argv);
    return render(QString::fromLocal8Bit(argv[1]), argv[2]);
}
