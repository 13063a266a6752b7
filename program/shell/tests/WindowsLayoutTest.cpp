// The shell's own windows as this platform's fonts draw them, offscreen: every text at
// a readable size and inside its widget, no visible control over another.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>

#include "platform/clock/ManualClock.h"
#include "platform/widgets/testing/LayoutAudit.h"
#include "program/shell/ErrorLog.h"
#include "program/shell/TfrmFileVersions.h"
#include "program/shell/TfrmMessageLog.h"
#include "program/shell/TfrmSplash.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

// Builds each window afresh and compares the audit's result, its strings joined by line breaks,
// with the empty string, so a failure prints what the audit found. EXPECT rather than ASSERT lets
// the windows after a failing one be audited too.
TEST(ShellWindowsLayout, EveryWindowDrawsItsTextsReadableAndWithRoom) {
    testing::application();
    testing::installBuiltResources();
    platform::ManualClock clock;
    // In place before the first window is built and until the last has gone, as each window dies
    // at the end of its loop pass.
    platform::ScopedClock scoped{clock};
    ErrorLog log;
    log.addLine(QStringLiteral("The device server could not reach the unit at 10.0.0.7"));
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> windows[] = {
        {"file versions", [] { return std::make_unique<TfrmFileVersions>(); }},
        {"message log", [&log] { return std::make_unique<TfrmMessageLog>(log); }},
        {"splash", [] { return std::make_unique<TfrmSplash>(); }},
        {"about",
         [] {
             // The same class as the splash, audited a second time in the state prepareAbout
             // leaves it in.
             auto about = std::make_unique<TfrmSplash>();
             about->prepareAbout();
             return about;
         }},
    };
    for (const auto& [name, make] : windows) {
        const std::unique_ptr<QWidget> window = make();
        EXPECT_EQ(platform::widgets::testing::AuditShown(QString::fromLatin1(name), *window)
                      .join(u'\n')
                      .toStdString(),
                  "");
    }
}

}  // namespace
}  // namespace shell
