/*
 * Drives the password prompt in two ways. One test shows the dialog directly and checks its texts,
 * its colour and what the edits accept. The others call ShowPasswordPrompt, which blocks until the
 * dialog closes, so the clicks and keys are queued beforehand and run from inside its event loop.
 * The results come back through the two strings passed by reference, together with a bool that is
 * true for OK and false for a cancel.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "program/main/TfrmPasswordPrompt.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell::test {
namespace {

// Runs `act` on the prompt once it is up (modal), from the event loop.
void WhenPromptShows(const std::function<void(TfrmPasswordPrompt&)>& act) {
    // A zero timer fires only once an event loop runs, here the prompt's own modal loop, so this
    // has to be called before ShowPasswordPrompt. The closure holds a copy of `act` because the
    // caller's argument may be gone by then.
    QTimer::singleShot(0, [act] {
        auto* prompt = dynamic_cast<TfrmPasswordPrompt*>(QApplication::activeModalWidget());
        if (prompt == nullptr) {
            ADD_FAILURE() << "no prompt up";
            return;
        }
        act(*prompt);
    });
}

QStringList LabelTexts(const QWidget& widget) {
    QStringList texts;
    // The order of the texts is the order in which findChildren meets the labels, and the caller
    // compares it exactly.
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

TEST(PasswordPrompt, StartsEmptyAndShowsAStarForEveryCharacter) {
    testing::application();
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("secret");
    TfrmPasswordPrompt prompt(user, password);
    prompt.setWindowTitle(QStringLiteral("Username / Password"));
    prompt.show();

    EXPECT_EQ(LabelTexts(prompt), (QStringList{"User name", "Password"}));
    EXPECT_EQ(prompt.edtUserName()->text(), "") << "what was passed in is not shown";
    EXPECT_EQ(prompt.edtPassword()->text(), "");
    EXPECT_EQ(prompt.okButton()->text(), "OK");
    EXPECT_EQ(prompt.cancelButton()->text(), "Cancel");
    EXPECT_EQ(prompt.palette().color(QPalette::Window), QColor(205, 215, 227));
    // Reads a painted pixel near the corner, since a correct palette alone does not prove that the
    // background is drawn with it.
    EXPECT_EQ(prompt.grab().toImage().pixelColor(2, 2), QColor(205, 215, 227));

    QTest::keyClicks(prompt.edtPassword(), QStringLiteral("pa55"));
    EXPECT_EQ(prompt.edtPassword()->text(), "pa55");
    EXPECT_EQ(prompt.edtPassword()->displayText(), "****");
    QTest::keyClicks(prompt.edtUserName(), QStringLiteral("tech"));
    EXPECT_EQ(prompt.edtUserName()->displayText(), "tech");

    // A unit holds 12 characters of each and refuses more: the edits take no more.
    QTest::keyClicks(prompt.edtUserName(), QStringLiteral("nician-of-room-4"));
    // "tech" already fills four places, so only the first eight of these keys, "nician-o", still
    // fit.
    EXPECT_EQ(prompt.edtUserName()->text(), "technician-o");
    QTest::keyClicks(prompt.edtPassword(), QStringLiteral("-and-more-of-it"));
    EXPECT_EQ(prompt.edtPassword()->text(), "pa55-and-mor");
}

TEST(PasswordPrompt, OkWritesTheEditsAndEnterActsAsOk) {
    testing::application();
    QString user = QStringLiteral("old");
    QString password = QStringLiteral("old");
    // Queued before the call below, which returns only after the click has closed the prompt.
    WhenPromptShows([](TfrmPasswordPrompt& prompt) {
        EXPECT_EQ(prompt.windowTitle(), "Username / Password");
        prompt.edtUserName()->setText(QStringLiteral("admin"));
        prompt.edtPassword()->setText(QStringLiteral("secret"));
        prompt.okButton()->click();
    });
    EXPECT_TRUE(ShowPasswordPrompt(QStringLiteral("Username / Password"), user, password));
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, "secret");

    WhenPromptShows([](TfrmPasswordPrompt& prompt) {
        QTest::keyClicks(prompt.edtUserName(), QStringLiteral("tech"));
        QTest::keyClick(prompt.edtUserName(), Qt::Key_Return);
    });
    EXPECT_TRUE(ShowPasswordPrompt(QStringLiteral("Login"), user, password));
    EXPECT_EQ(user, "tech");
    // Only the user name was typed this time. The password edit starts empty, and OK writes that
    // over the "secret" left by the first round.
    EXPECT_EQ(password, "");
}

TEST(PasswordPrompt, CancelAndEscapeGiveAnEmptyUserAndTheCancellationMarker) {
    testing::application();
    for (const bool escape : {false, true}) {
        QString user = QStringLiteral("admin");
        QString password = QStringLiteral("secret");
        WhenPromptShows([escape](TfrmPasswordPrompt& prompt) {
            // Text typed before the cancel must not reach the caller: the user comes back empty,
            // neither "typed" nor the "admin" passed in.
            prompt.edtUserName()->setText(QStringLiteral("typed"));
            if (escape)
                QTest::keyClick(&prompt, Qt::Key_Escape);
            else
                prompt.cancelButton()->click();
        });
        EXPECT_FALSE(ShowPasswordPrompt(QStringLiteral("Username / Password"), user, password));
        EXPECT_EQ(user, "") << escape;
        EXPECT_EQ(password, "{CANCEL}") << escape;
    }
}

}  // namespace
}  // namespace shell::test
