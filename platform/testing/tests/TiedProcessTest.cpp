// The test helpers' children end with the test that started them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "platform/testing/RunAllTests.h"
#include "platform/testing/TiedProcess.h"

namespace {

using platform::testing::TiedProcess;

// A program started through TiedProcess by a thread that then ends (as a test's does
// when CTest kills it) is killed with it; the QProcess itself, handed on, sees it end.
TEST(TiedProcess, ItsProgramEndsWithTheThreadThatStartedIt) {
    std::unique_ptr<TiedProcess> process;
    qint64 pid = 0;
    QThread* const here = QThread::currentThread();
    std::unique_ptr<QThread> starter(QThread::create([&] {
        process = std::make_unique<TiedProcess>();
        process->start("/bin/sleep", {"60"});
        if (process->waitForStarted(30000)) pid = process->processId();
        process->moveToThread(here);
    }));
    starter->start();
    ASSERT_TRUE(starter->wait(30000));
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(process->waitForFinished(30000)) << "still running after its starter ended";
    EXPECT_EQ(process->exitStatus(), QProcess::CrashExit);
}

// The program runs as it would through QProcess while its starter lives.
TEST(TiedProcess, RunsItsProgramToItsEnd) {
    TiedProcess process;
    process.start("/bin/sh", {"-c", "echo tied; exit 3"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 3);
    EXPECT_EQ(process.readAllStandardOutput().toStdString(), "tied\n");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return platform::testing::runAllTests();
}
