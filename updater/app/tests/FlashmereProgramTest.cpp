// The real program in its own process: single instance, a missing or incomplete
// library, and a run against a simulated world that ends on a termination signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/instance/InstanceLock.h"
#include "platform/testing/RunAllTests.h"
#include "platform/testing/TiedProcess.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::TiedProcess;
using namespace std::chrono_literals;

class TempFolder {
  public:
    TempFolder() {
        path_ = fs::temp_directory_path() /
                ("flashmere-program-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path_);
        fs::create_directories(path_);
        fs::permissions(path_, fs::perms::owner_all);
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

QProcessEnvironment offscreen() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("VANTOREL_USB_WORLD");
    return environment;
}

// Runs the program to its end; false when it did not end within the limit.
bool runToEnd(QProcess& process, const fs::path& program, const fs::path& folder,
              const QProcessEnvironment& environment) {
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(folder.string()));
    process.start(QString::fromStdString(program.string()), {});
    return process.waitForFinished(60000);
}

// What the running program wrote to standard error until `text` came (or it ended,
// or a minute passed).
std::string awaitError(QProcess& process, const std::string& text) {
    std::string error;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (error.find(text) == std::string::npos && std::chrono::steady_clock::now() < end &&
           process.state() == QProcess::Running) {
        process.waitForReadyRead(1000);
        error += process.readAllStandardError().toStdString();
    }
    return error;
}

// A copy of the program alone in `folder`, with `library` beside it when given.
fs::path copyProgram(const fs::path& folder, const char* library) {
    const fs::path program = folder / "Flashmere";
    fs::copy_file(FLASHMERE_PROGRAM, program);
    if (library) fs::copy_file(library, folder / "libPendrel.so");
    return program;
}

TEST(FlashmereProgram, ASecondStartEndsAtOnceAndSaysWhy) {
    TempFolder folder;
    // A runtime folder of the test's own, which the second program shares.
    fs::create_directories(folder.path() / "run");
    fs::permissions(folder.path() / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (folder.path() / "run").c_str(), 1);
    platform::InstanceLock first("Flashmere");
    ASSERT_EQ(first.tryAcquire(), platform::InstanceLock::Result::kAcquired);
    TiedProcess second;
    ASSERT_TRUE(runToEnd(second, FLASHMERE_PROGRAM, folder.path(), offscreen()));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const std::string error = second.readAllStandardError().toStdString();
    EXPECT_NE(error.find("another Flashmere is already running"), std::string::npos) << error;
}

TEST(FlashmereProgram, WithoutTheLibraryItEndsWithOneAndTheLoadersText) {
    TempFolder folder;
    TiedProcess process;
    ASSERT_TRUE(runToEnd(process, copyProgram(folder.path(), nullptr), folder.path(), offscreen()));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_NE(error.find("ADeviceManagerException::dllLoadError"), std::string::npos) << error;
    EXPECT_NE(error.find("libPendrel.so"), std::string::npos) << error;
}

TEST(FlashmereProgram, ALibraryLackingAnExportIsALoadError) {
    TempFolder folder;
    TiedProcess process;
    ASSERT_TRUE(runToEnd(process, copyProgram(folder.path(), FAKE_PENDREL_WITHOUT_VALIDATE),
                         folder.path(), offscreen()));
    EXPECT_EQ(process.exitCode(), 1);
    const std::string error = process.readAllStandardError().toStdString();
    EXPECT_NE(error.find("ADeviceManagerException::dllLoadError"), std::string::npos) << error;
    EXPECT_NE(error.find("DfuValidate"), std::string::npos) << error;
}

TEST(FlashmereProgram, StartsOnAWorldAndEndsCleanlyOnATerminationSignal) {
    TempFolder folder;
    fs::create_directories(folder.path() / "run");
    fs::permissions(folder.path() / "run", fs::perms::owner_all);
    // Two speakerphones: the second one's warning tells that the window has started.
    std::ofstream(folder.path() / "world.txt")
        << "controller ports=4\n"
           "speakerphone at=0.2 product=0x0003 bcd=0x0106 name=\"Talvo 60\"\n"
           "speakerphone at=0.3 product=0x0003 bcd=0x0106 name=\"Talvo 60\"\n";
    // What a save of a killed updater left beside the database goes at the start; the
    // user's own copies beside it stay.
    std::ofstream(folder.path() / ".hardware.xml.~save-Ab12Cd") << "<HardwareList><Hardw";
    std::ofstream(folder.path() / "hardware.xml.261213") << "<HardwareList/>";
    std::ofstream(folder.path() / "hardware.xml.backup") << "<HardwareList/>";
    QProcessEnvironment environment = offscreen();
    environment.insert("VANTOREL_USB_WORLD",
                       QString::fromStdString((folder.path() / "world.txt").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((folder.path() / "run").string()));
    TiedProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QString::fromStdString(folder.path().string()));
    process.start(QString::fromStdString(FLASHMERE_PROGRAM), {});
    ASSERT_TRUE(process.waitForStarted(30000));
    std::string error = awaitError(process, "Only one device allowed.");
    ASSERT_NE(error.find("[Warning] Only one device allowed.\nPlease unplug all devices but one."),
              std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(folder.path() / ".hardware.xml.~save-Ab12Cd"));
    EXPECT_TRUE(fs::exists(folder.path() / "hardware.xml.261213"));
    EXPECT_TRUE(fs::exists(folder.path() / "hardware.xml.backup"));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    ASSERT_TRUE(process.waitForFinished(60000));
    error += process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << error;
    // The warning came once, during the window's start.
    EXPECT_EQ(error.find("Only one device allowed."), error.rfind("Only one device allowed."));
}

// A library stuck at start, in its device search or in a register read of the phone
// it has just announced, holds neither the program nor its instance lock: a
// termination signal ends it without opening a page or a box, and the next start
// runs. Boxes are shown as on a display, where one that nobody answers would keep the
// process; a second start meanwhile says why it ends.
TEST(FlashmereProgram, EndsOnATerminationSignalWhileTheLibraryHangsAtStart) {
    const struct {
        const char* library;
        const char* hangs;
    } cases[] = {{FAKE_PENDREL_SEARCH_NEVER_ENDS, "the device search never ends"},
                 {FAKE_PENDREL_STUCK_AFTER_ARRIVAL, "a register read never returns"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hangs);
        TempFolder folder;
        fs::create_directories(folder.path() / "run");
        fs::permissions(folder.path() / "run", fs::perms::owner_all);
        const fs::path program = copyProgram(folder.path(), c.library);
        QProcessEnvironment environment = offscreen();
        environment.insert("XDG_RUNTIME_DIR",
                           QString::fromStdString((folder.path() / "run").string()));
        environment.insert("VANTOREL_MESSAGE_BOXES", "shown");
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            TiedProcess process;
            process.setProcessEnvironment(environment);
            process.setWorkingDirectory(QString::fromStdString(folder.path().string()));
            process.start(QString::fromStdString(program.string()), {});
            ASSERT_TRUE(process.waitForStarted(30000));
            const std::string error = awaitError(process, c.hangs);
            ASSERT_NE(error.find(c.hangs), std::string::npos) << error;
            if (start == 0) {
                TiedProcess second;
                ASSERT_TRUE(runToEnd(second, program, folder.path(), environment));
                EXPECT_EQ(second.exitCode(), 0);
                const std::string said = second.readAllStandardError().toStdString();
                EXPECT_NE(said.find("another Flashmere is already running"), std::string::npos)
                    << said;
            }
            ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(30000);
                FAIL() << "still running after SIGTERM";
            }
            EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(process.exitCode(), 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return platform::testing::runAllTests();
}
