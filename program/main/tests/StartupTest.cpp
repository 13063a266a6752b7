/*
 * Runs the program's start-up inside the test process, and the built program as a child process,
 * and checks windows, exit codes, settings files and the single-instance lock. `startup.run()`
 * blocks until the program ends, so an in-process test first queues a step with `eachTurnUntil`.
 * That step polls for the splash, the main window or a box from within the running event loop,
 * moves the manual clock past the splash and notes what it sees in locals. Most expectations on
 * those locals follow once `run()` has returned. A child runs on its own real clock, so those
 * tests poll with `waitFor` or `eventually`. Tests that use the program's own lock name need it
 * free when they begin.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <functional>

#include "platform/clock/ManualClock.h"
#include "platform/instance/InstanceLock.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/TiedProcess.h"
#include "platform/tests/TempFolder.h"
#include "platform/widgets/testing/DesktopFrame.h"
#include "program/main/OrvantaStartup.h"
#include "program/main/TfrmMain.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/EventWait.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/shell/MovieView.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/SingleInstance.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TfrmSplash.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

using namespace std::chrono_literals;
using platform::testing::readFile;
using platform::testing::TempFolder;
using platform::testing::TiedProcess;
using platform::testing::writeFile;

// Runs `step` on each turn of the event loop until it returns true.
void eachTurnUntil(std::function<bool()> step) {
    // The timer fires once, and a step that returns false queues the next shot from inside this
    // one, so the event loop gets a turn between two tries. No object bounds its life: the closure
    // holds a copy of `step`, but whatever `step` captured by reference must outlive the loop that
    // runs it.
    QTimer::singleShot(1, [step] {
        if (!step()) eachTurnUntil(step);
    });
}

// A program folder with the built resources, and the clock the splash waits on.
struct StartWorld {
    // The members are built before this body runs, so the folder exists and the manual clock is in
    // place before anything of the program is installed. Create a StartWorld before the
    // OrvantaStartup that is to run in it.
    StartWorld() {
        testing::application();
        testing::installFolders(exe.path());
        testing::installBuiltResources();
    }
    TempFolder exe;
    platform::ManualClock clock;
    // Built from `clock`, so it must stay declared after it: members are destroyed in reverse
    // order, and this one lets go before the clock is gone.
    platform::ScopedClock scoped{clock};
};

// Walks the whole life of a run without a unit: splash, main window, close, saved settings, lock
// given back. The connector leaves the server objects empty and returns 0, which lets the start go
// on to the main window.
TEST(OrvantaStartup, ShowsTheSplashThenAnEmptyMainWindowAndEndsCleanly) {
    testing::application();
    TempFolder exe;
    testing::installFolders(exe.path());
    testing::installBuiltResources();
    // Emptied first, so that the settings read after the run can only have been written by it.
    std::filesystem::remove_all(SettingsFolder().toStdString());
    std::filesystem::create_directories(SettingsFolder().toStdString());
    // A leftover planted on purpose: the run has to remove it, which the check for the file at the
    // end relies on.
    writeFile(TempSettingsFilePath().toStdString(), "[frmMicSettings]\nTop=5\n");  // the last run's
    std::filesystem::create_directories(exe.path() / "Doc");
    // Both languages' help, whichever an earlier run left chosen.
    writeFile((exe.path() / "Doc" / "Orvanta-en.html").string(), "<html></html>");
    writeFile((exe.path() / "Doc" / "Orvanta-zh.html").string(), "<html></html>");
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);

    int connects = 0;
    OrvantaStartup startup([&](TfrmMain::ServerObjects&) {
        ++connects;
        return 0;
    });
    QString splashName;
    QString title;
    QString version;
    // Starts at the failing value, as `splashGone` and `buttonHidden` do, so a run that never
    // reaches the main window cannot pass these checks by default.
    bool displayNameSet = true;
    bool splashGone = false;
    bool buttonHidden = false;
    enum { kSplash, kMain, kDone } stage = kSplash;
    eachTurnUntil([&] {
        if (stage == kSplash && startup.splash() && startup.splash()->isVisible()) {
            // Must be read now, while the splash is up: by the time the main window shows, the
            // splash is expected to be gone.
            splashName = startup.splash()->movie()->GetVariable("lblProductName");
            EXPECT_EQ(startup.mainWindow(), nullptr);  // no window before the splash ends
            // The manual clock stands still until a test moves it, so without this step the splash
            // would stay up and `run()` would not return.
            clock.advance(10s);
            stage = kMain;
        } else if (stage == kMain && startup.mainWindow() && startup.mainWindow()->isVisible() &&
                   startup.mainWindow()->firstShown()) {
            title = startup.mainWindow()->windowTitle();
            // A display name of its own (one that is not the application's name) is
            // added by the window system after every title.
            displayNameSet =
                QGuiApplication::applicationDisplayName() != QCoreApplication::applicationName();
            // Taken from the window so that the expected title needs no fixed version: a version
            // of 1.2 would have to give "Orvanta 1.2" and six spaces.
            version = startup.mainWindow()->productVersion();
            splashGone = startup.splash() == nullptr;
            buttonHidden = !startup.mainWindow()->errorLogButton()->isVisible();
            // Closing the main window is what makes `run()` return. Everything wanted from the
            // window is copied before this, as it no longer exists afterwards.
            startup.mainWindow()->close();
            stage = kDone;
        }
        return stage == kDone;
    });
    EXPECT_EQ(startup.run(), 0);
    EXPECT_EQ(connects, 1);
    // Shows that both stages were passed. `run()` could also return 0 without the step having seen
    // a main window.
    EXPECT_EQ(stage, kDone);
    EXPECT_EQ(splashName, "Orvanta");
    // The caption of no unit: the product, its version and six spaces.
    EXPECT_FALSE(version.isEmpty());
    EXPECT_EQ(title, "Orvanta " + version + "      ");
    EXPECT_FALSE(displayNameSet) << "the title would read \"" << title.toStdString() << " — "
                                 << QGuiApplication::applicationDisplayName().toStdString() << "\"";
    EXPECT_TRUE(splashGone);
    EXPECT_TRUE(buttonHidden);
    EXPECT_EQ(startup.mainWindow(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(TempSettingsFilePath().toStdString()));
    // The section header and its first key are searched as one piece, so WindowState has to come
    // directly after [frmMain].
    EXPECT_NE(readFile(SettingsFilePath().toStdString()).find("[frmMain]\nWindowState=0\n"),
              std::string::npos);

    // The lock is free again for the next start.
    platform::InstanceLock lock(OrvantaStartup::kInstanceName);
    EXPECT_EQ(lock.tryAcquire(), platform::InstanceLock::Result::kAcquired);
}

// The clock is never moved here, so the splash cannot run out by itself: the request alone ends
// the run. It still counts as a normal end, with exit code 0.
TEST(OrvantaStartup, AnEndRequestedDuringTheSplashEndsWithoutAWindow) {
    StartWorld world;
    bool connected = false;
    OrvantaStartup startup([&](TfrmMain::ServerObjects&) {
        connected = true;
        return 0;
    });
    eachTurnUntil([&] {
        if (!startup.splash() || !startup.splash()->isVisible()) return false;
        startup.requestEnd();
        return true;
    });
    EXPECT_EQ(startup.run(), 0);
    EXPECT_EQ(startup.mainWindow(), nullptr);
    EXPECT_FALSE(connected);  // nor did it reach for the server
}

// A connector result other than 0 stops the start, and `run()` hands that number on as its own: 1
// in, 1 out. The count of one shows that the start does not try again, and the lock must be free
// after this way out as well.
TEST(OrvantaStartup, AServerThatCannotBeReachedEndsTheRunWithItsExitCodeAndNoWindow) {
    StartWorld world;
    platform::ManualClock& clock = world.clock;
    int connects = 0;
    OrvantaStartup startup([&](TfrmMain::ServerObjects&) {
        ++connects;
        return 1;
    });
    eachTurnUntil([&] {
        if (!startup.splash() || !startup.splash()->isVisible()) return false;
        clock.advance(10s);
        return true;
    });
    EXPECT_EQ(startup.run(), 1);
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(startup.mainWindow(), nullptr);
    EXPECT_EQ(startup.splash(), nullptr);
    platform::InstanceLock lock(OrvantaStartup::kInstanceName);
    EXPECT_EQ(lock.tryAcquire(), platform::InstanceLock::Result::kAcquired);
}

// A box of the start (the server cannot be reached, or is not registered) belongs to
// the splash, which still shows: it stands above it, never behind it.
TEST(OrvantaStartup, AStartUpBoxShowsAboveTheSplash) {
    StartWorld world;
    platform::ManualClock& clock = world.clock;
    // Called while the splash is still up. `showModal` holds the connector until the box is
    // closed, and events go on meanwhile, which is how the second step below can find the box.
    OrvantaStartup startup([&](TfrmMain::ServerObjects&) {
        messagePresenter().showModal({QStringLiteral("The device server is not registered."),
                                      QStringLiteral("Error"),
                                      BoxStyle::fromFlags(kBoxFlagsError)});
        return 1;
    });
    QWidget* owner = nullptr;
    bool splashShown = false;
    bool above = false;
    eachTurnUntil([&] {
        if (!startup.splash() || !startup.splash()->isVisible()) return false;
        clock.advance(10s);
        return true;
    });
    // Queued beside the first step and independent of it: it returns false on every turn until a
    // modal box is visible, which happens after the first step has moved the clock.
    eachTurnUntil([&] {
        QWidget* box = QApplication::activeModalWidget();
        if (box == nullptr || !box->isVisible()) return false;
        owner = box->parentWidget();
        splashShown = startup.splash() != nullptr && startup.splash()->isVisible();
        // The transient parent is what a window system goes by to keep one window above another,
        // so the native windows are compared and not just the widgets.
        above = box->windowHandle() != nullptr && startup.splash() != nullptr &&
                box->windowHandle()->transientParent() == startup.splash()->windowHandle();
        // Lets `showModal` return, and with it the connector, whose 1 then ends the run.
        box->close();
        return true;
    });
    EXPECT_EQ(startup.run(), 1);
    EXPECT_TRUE(splashShown);
    EXPECT_NE(owner, nullptr);
    EXPECT_TRUE(above) << "the box is not the splash's";
    EXPECT_EQ(startup.splash(), nullptr);
}

// The offscreen platform lets the child open its windows without a display. The rest of the
// environment is passed on unchanged.
QProcessEnvironment childEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Waits in real time (the child's own clock runs) with events going.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = 30s) {
    // Measured on the steady clock, which a ManualClock does not touch. The condition is tested
    // before the limit, so it gets at least one try. Handling events between tries is what lets a
    // QProcess notice its child's end and a listener receive its message.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// On a desktop of its own (scripts/lib/on-desktop), whose window manager frames the
// main window and whose panel takes the bottom of the screen: the main window opens
// with its whole frame within the area the panel leaves, on a fresh start and when its
// last place and size came from a larger screen, and saves the size it has then.
TEST(MainWindowOnDesktop, OpensWithItsWholeFrameWithinThePanelsAreaAndSavesThatSize) {
    if (!platform::widgets::testing::OnADesktop())
        GTEST_SKIP() << "runs on a desktop of its own (scripts/lib/on-desktop)";
    testing::application();
    TempFolder exe;
    testing::installFolders(exe.path());
    testing::installBuiltResources();
    // The second case stores a window that reaches 1700 + 1800 = 3500 across and 900 + 1000 = 1900
    // down, so on a smaller desktop it must be moved or shrunk to fit.
    struct Case {
        const char* name;
        const char* stored;  // Settings.ini as the last run left it
    } cases[] = {
        {"a fresh start", ""},
        {"from a larger screen",
         "[frmMain]\nWindowState=0\nLeft=1700\nTop=900\nWidth=1800\nHeight=1000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own settings alone: without this the second would also find
        // what the first run saved.
        std::filesystem::remove_all(SettingsFolder().toStdString());
        std::filesystem::create_directories(SettingsFolder().toStdString());
        writeFile(SettingsFilePath().toStdString(), c.stored);
        platform::ManualClock clock;
        platform::ScopedClock scoped(clock);
        OrvantaStartup startup([](TfrmMain::ServerObjects&) { return 0; });
        QStringList found;
        QSize shown;
        bool done = false;
        eachTurnUntil([&] {
            if (startup.splash() && startup.splash()->isVisible()) clock.advance(10s);
            TfrmMain* main = startup.mainWindow();
            if (main == nullptr || !main->isVisible() || !main->firstShown()) return false;
            found = platform::widgets::testing::FrameOffDesktop(
                QStringLiteral("main window, ") + QString::fromLatin1(c.name), *main);
            // Noted before the close, since the window is gone once `run()` returns. This is the
            // size the saved settings are compared with.
            shown = main->size();
            main->close();
            done = true;
            return true;
        });
        EXPECT_EQ(startup.run(), 0);
        // `found` is empty until the step fills it, so without this check a run that never showed
        // its window would look like one with a good frame.
        ASSERT_TRUE(done);
        EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
        // What it had once on the screen is what the next start restores.
        EXPECT_EQ(QSize(ReadSetting("frmMain", "Width", "").toInt(),
                        ReadSetting("frmMain", "Height", "").toInt()),
                  shown);
    }
}

TEST(SingleInstance, ASecondProgramHandsActivateToTheFirstAndEnds) {
    testing::application();
    // The test itself plays the first program: it takes the lock under the program's own name, so
    // the child started below finds it held.
    SingleInstance first(QString::fromLatin1(OrvantaStartup::kInstanceName));
    ASSERT_EQ(first.start(), SingleInstance::Result::First) << first.errorText().toStdString();
    QStringList messages;
    first.setMessageHandler([&](const QString& message) { messages.append(message); });

    TiedProcess second;
    second.setProcessEnvironment(childEnvironment());
    second.start(ORVANTA_PROGRAM, {});
    // Waits for both, because the child can be gone before its message has been delivered here.
    // The handler runs from the events that `waitFor` processes.
    ASSERT_TRUE(waitFor([&] {
        return second.state() == QProcess::NotRunning && !messages.isEmpty();
    })) << second.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(messages, QStringList({"activate"}));
}

TEST(SingleInstance, AHandOffWithNoListenerGivesUpOnTheClock) {
    testing::application();
    // A lock name of its own keeps this test apart from a running Orvanta. Holding the bare lock
    // without a SingleInstance gives a holder that does not answer.
    platform::InstanceLock held("SingleInstanceTest");
    ASSERT_EQ(held.tryAcquire(),
              platform::InstanceLock::Result::kAcquired);  // held, nobody listens
    SingleInstance second("SingleInstanceTest");
    EXPECT_EQ(second.start(), SingleInstance::Result::Second);
    platform::ManualClock clock;
    platform::ScopedClock scoped(clock);
    QTimer mover;
    // `handOff` blocks this thread, so the clock is moved by a timer that fires on each turn of
    // the events it handles while waiting. At 100 ms a turn, 3 s take thirty turns and hardly any
    // real time.
    QObject::connect(&mover, &QTimer::timeout, [&] { clock.advance(100ms); });
    mover.start(0);
    EXPECT_FALSE(second.handOff());
    EXPECT_GE(clock.now().time_since_epoch(), 3s);
}

TEST(Orvanta, RunsAsTheOnlyInstanceAndEndsInOrderOnTerminate) {
    testing::application();
    TiedProcess program;
    program.setProcessEnvironment(childEnvironment());
    program.start(ORVANTA_PROGRAM, {});
    ASSERT_TRUE(program.waitForStarted());
    // Its socket appears once it holds the lock (a probe of the lock could take it first).
    SingleInstance second(QString::fromLatin1(OrvantaStartup::kInstanceName));
    ASSERT_TRUE(platform::testing::eventually(
        [&] { return std::filesystem::exists(second.socketPath().toStdString()); }, 30s));
    // Has to find the lock taken by the child. `handOff` is for an instance that came second, and
    // its success shows that the running program listens and answers.
    EXPECT_EQ(second.start(), SingleInstance::Result::Second);
    EXPECT_TRUE(second.handOff());

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    // A process that dies of the signal itself is reported as a crash, so a normal exit shows that
    // the program caught SIGTERM and ended by its own path.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    platform::InstanceLock probe(OrvantaStartup::kInstanceName);
    EXPECT_EQ(probe.tryAcquire(), platform::InstanceLock::Result::kAcquired);
}

TEST(Orvanta, AMissingResourceLibraryEndsTheProgramWithItsMessage) {
    testing::application();
    TempFolder install;
    // Only the executable is copied, so the library it looks for beside itself is absent from this
    // folder.
    const std::filesystem::path copy = install.path() / "Orvanta";
    std::filesystem::copy_file(ORVANTA_PROGRAM, copy);
    TiedProcess program;
    program.setProcessEnvironment(childEnvironment());
    program.start(QString::fromStdString(copy.string()), {});
    ASSERT_TRUE(waitFor([&] { return program.state() == QProcess::NotRunning; }));
    EXPECT_EQ(program.exitCode(), 1);
    // The message must name the full path: for a program in /tmp/x it would read "DLL
    // /tmp/x/libQuoril.so failed to load".
    const QString expected =
        QStringLiteral("DLL %1 failed to load")
            .arg(QString::fromStdString((install.path() / "libQuoril.so").string()));
    EXPECT_TRUE(QString::fromLocal8Bit(program.readAllStandardError()).contains(expected));
    // Nothing was started: the lock was never taken.
    platform::InstanceLock probe(OrvantaStartup::kInstanceName);
    EXPECT_EQ(probe.tryAcquire(), platform::InstanceLock::Result::kAcquired);
}

}  // namespace
}  // namespace shell
