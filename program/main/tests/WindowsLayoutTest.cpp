// The main window's own dialogs as this platform's fonts draw them, offscreen: every
// text at a readable size and inside its widget, no visible control over another.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>
#include <memory>

#include "platform/widgets/testing/LayoutAudit.h"
#include "program/main/TfrmNetworkFind.h"
#include "program/main/TfrmNewUnit.h"
#include "program/main/TfrmPasswordPrompt.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

TEST(MainDialogsLayout, EveryDialogDrawsItsTextsReadableAndWithRoom) {
    testing::application();
    testing::installBuiltResources();
    QString user;
    QString password;
    const std::pair<const char*, std::function<std::unique_ptr<QWidget>()>> dialogs[] = {
        {"password prompt", [&] { return std::make_unique<TfrmPasswordPrompt>(user, password); }},
        {"network find", [] { return std::make_unique<TfrmNetworkFind>(); }},
        {"new file", [] { return std::make_unique<TfrmNewUnit>(); }},
    };
    for (const auto& [name, make] : dialogs) {
        const std::unique_ptr<QWidget> dialog = make();
        EXPECT_EQ(platform::widgets::testing::AuditShown(QString::fromLatin1(name), *dialog)
                      .join(u'\n')
                      .toStdString(),
                  "");
    }
}

}  // namespace
}  // namespace shell
