// The end of a desktop session (a logout sends SIGTERM): the program ends on the first
// signal, with a box up or none, and asks "Save changes to document?" only when
// something is unsaved. Run as the program runs: its start-up, its message box form,
// the signal raised for real.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/clock/ManualClock.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/main/ConnectionList.h"
#include "program/main/OrvantaStartup.h"
#include "program/main/TfrmMain.h"
#include "program/main/UnitLifeCycle.h"
#include "program/shell/EventWait.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/PictureButton.h"
#include "program/shell/ProgramFolders.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TerminationSignals.h"
#include "program/shell/TfrmMessages.h"
#include "program/shell/TfrmSplash.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::InProcessServer;

// Runs `step` on each turn of the event loop until it returns true, while `context`
// lives.
void eachTurnUntil(QObject* context, std::function<bool()> step) {
    QTimer::singleShot(1, context, [context, step] {
        if (!step()) eachTurnUntil(context, step);
    });
}

// The program's message box form while it is up, or null.
TfrmMessages* boxUp() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = dynamic_cast<TfrmMessages*>(window); box != nullptr && box->isVisible())
            return box;
    for (QWidget* window : QApplication::topLevelWidgets())
        for (auto* child : window->findChildren<QDialog*>())
            if (auto* box = dynamic_cast<TfrmMessages*>(child); box != nullptr && box->isVisible())
                return box;
    return nullptr;
}

class SessionEndTest : public ::testing::Test {
  protected:
    SessionEndTest() {
        testing::installFreshRun(exe_.path());
        fs::create_directories(exe_.path() / "Doc");
        for (const char* help : {"Orvanta-en.html", "Orvanta-zh.html"})
            platform::testing::writeFile((exe_.path() / "Doc" / help).string(), "<html></html>");
    }

    // The program's start-up on the in-process server: its units behind scripted
    // links, listed by the scripted locator.
    OrvantaStartup::ServerConnector connector() {
        return [this](TfrmMain::ServerObjects& objects) {
            platform::com::ComPtr<platform::com::IDispatch> locator;
            platform::com::ComPtr<platform::com::IDispatch> clipBoard;
            client::check(server_.Create(TANDUServeLib::CLSID_TANDULocator, &locator));
            client::check(server_.Create(TANDUServeLib::CLSID_TANDUClipBoard, &clipBoard));
            objects = {TANDUServeLib::ITANDULocatorProxy(locator),
                       TANDUServeLib::ITANDUClipBoardProxy(clipBoard),
                       [this](TANDUServeLib::eObjectType) {
                           const InProcessServer::Unit made = server_.CreateQ45(false);
                           link_ = made.link;
                           return TANDUServeLib::ITANDUUnitObjProxy(made.object);
                       },
                       nullptr};
            server_.Locator().List({"10.0.0.8:23", TANDUServeLib::CONN_TCP,
                                    static_cast<std::uint32_t>(TANDUServeLib::ID_TANDUQ45), "Hall",
                                    false});
            return 0;
        };
    }

    // Runs the program: past the splash, online with the listed unit, then `atOnline`
    // (once), then each turn `step` until it returns true. What the run returned.
    int run(const std::function<void(TfrmMain&)>& atOnline, const std::function<bool()>& step) {
        OrvantaStartup startup(connector());
        TerminationSignals signals([&startup] { startup.requestEnd(); });
        QObject context;
        enum { kSplash, kList, kOnline, kSteps } stage = kSplash;
        // The program's waits (going offline) run on the test's clock.
        ScopedWaitHook hook([this] { clock_.advance(100ms); });
        // A program that does not end is ended here, so that the test can tell it.
        const auto limit = std::chrono::steady_clock::now() + 60s;
        eachTurnUntil(&context, [&] {
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the program is still running, at stage " << stage;
                if (TfrmMessages* box = boxUp()) box->reject();
                if (TfrmMain* main = startup.mainWindow()) main->hide();
                QCoreApplication::exit(99);
                return false;
            }
            TfrmMain* main = startup.mainWindow();
            if (stage != kSteps) {
                if (TfrmMessages* box = boxUp()) {
                    ADD_FAILURE() << "a box before the test's: "
                                  << box->textLabel()->text().toStdString();
                    box->reject();
                    return false;
                }
            }
            if (stage == kSplash && startup.splash() && startup.splash()->isVisible()) {
                clock_.advance(10s);
                stage = kList;
            } else if (stage == kList && main != nullptr && main->isVisible() &&
                       main->firstShown()) {
                QListWidget* list = main->connectionList()->olstLocator();
                if (list->count() == 1) {
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                      list->visualItemRect(list->item(0)).center());
                    stage = kOnline;
                }
            } else if (stage == kOnline && main != nullptr &&
                       main->lifeCycle().state() == UnitState::Online && link_ != nullptr &&
                       link_->Settle()) {
                stage = kSteps;
                atOnline(*main);
            } else if (stage == kSteps) {
                return step();
            }
            return false;
        });
        const int exitCode = startup.run();
        return exitCode;
    }

    platform::ManualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    platform::testing::TempFolder exe_;
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    std::shared_ptr<testing_support::ScriptedLink> link_;
};

// Online, without a document: what the unit holds is in the unit, nothing is lost.
TEST_F(SessionEndTest, TheFirstSignalEndsTheProgramWhileABoxIsUpAndAsksNothingWhenNothingIsLost) {
    QStringList shown;
    bool signalled = false;
    const int exitCode = run(
        [](TfrmMain&) {
            // A question of the program waits for its answer when the session ends.
            QTimer::singleShot(0, [] {
                ShowMessageBox(QStringLiteral("Apply to all?"), QStringLiteral("Confirm"), 36);
            });
        },
        [&] {
            TfrmMessages* box = boxUp();
            if (box == nullptr) return false;
            const QString text = box->textLabel()->text();
            if (!shown.contains(text)) shown << text;
            if (!signalled) {
                signalled = true;
                std::raise(SIGTERM);
                return false;
            }
            // Any box after the signal stays unanswered: the end must not wait for it.
            return false;
        });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(shown.join(u'|').toStdString(), "Apply to all?")
        << "nothing was unsaved: nothing to ask";
}

TEST_F(SessionEndTest, ChangesNoDocumentHasAreAskedAboutOnceAndTheAnswerEndsTheProgram) {
    QStringList shown;
    bool signalled = false;
    const std::u16string document =
        QString::fromStdString((exe_.path() / "Hall.q45").string()).toStdU16String();
    const int exitCode = run(
        [&](TfrmMain& main) {
            const TANDUServeLib::ITANDUUnitObjProxy unit = main.lifeCycle().currentUnit();
            client::check(unit.SaveDocument(document, platform::com::VARIANT_TRUE));
            client::check(unit.put_Name(u"Hall2"));
            signalled = true;
            std::raise(SIGTERM);
        },
        [&] {
            TfrmMessages* box = boxUp();
            if (box == nullptr) return false;
            shown << box->textLabel()->text();
            for (PictureButton* button : box->shownButtons())
                if (button->text() == QStringLiteral("&No")) button->click();
            return true;
        });
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(signalled);
    EXPECT_EQ(shown.join(u'|').toStdString(), "Save changes to document?");
}

}  // namespace
}  // namespace shell
