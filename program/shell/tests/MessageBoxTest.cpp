#include <gtest/gtest.h>

#include <QLabel>
#include <QMainWindow>
#include <QTimer>
#include <functional>

#include "program/shell/ErrorLog.h"
#include "program/shell/HeadlessMessagePresenter.h"
#include "program/shell/MessageBoxLayout.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TANDUMessages.h"
#include "program/shell/TfrmMessages.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace shell {
namespace {

TEST(MessageBoxStyle, FlagsGiveIconAndButtons) {
    struct Case {
        int flags;
        BoxIcon icon;
        BoxButtons buttons;
    };
    for (Case c : {Case{51, BoxIcon::Warning, BoxButtons::YesNoCancel},
                   Case{52, BoxIcon::Warning, BoxButtons::YesNo},
                   Case{68, BoxIcon::Information, BoxButtons::YesNo},
                   Case{16, BoxIcon::Error, BoxButtons::Ok}, Case{0, BoxIcon::None, BoxButtons::Ok},
                   Case{80, BoxIcon::Error, BoxButtons::Ok},  // 64 + 16: the last one taken
                   Case{6, BoxIcon::None, BoxButtons::ContinueCancel},
                   Case{36, BoxIcon::Question, BoxButtons::YesNo},
                   Case{33, BoxIcon::Question, BoxButtons::Ok},  // a rest of 1 shows OK
                   Case{112, BoxIcon::Warning, BoxButtons::Ok}}) {
        EXPECT_EQ(BoxStyle::fromFlags(c.flags), (BoxStyle{c.icon, c.buttons})) << c.flags;
    }
}

TEST(MessageBoxLayout, SizedToTheTextCentredThenWidenedToItsRow) {
    const QRect main(100, 200, 800, 600);
    MessageBoxLayout layout = MessageBoxLayout::compute(QSize(300, 40), 1, main);
    EXPECT_EQ(layout.frame, QRect(100 + 202, 200 + 219, 395, 162));  // (800-395)/2 = 202.5 to even
    EXPECT_EQ(layout.rowTop, 162 - 41);
    EXPECT_EQ(layout.textTop, 40);  // (121 - 40) / 2 = 40.5 to even

    // A very short text: the minimum size, then as wide as Yes, No and Cancel need.
    layout = MessageBoxLayout::compute(QSize(5, 12), 3, main);
    EXPECT_EQ(layout.rowWidth, 3 * 75 + 2 * 8 + 20);
    EXPECT_EQ(layout.frame.width(), layout.rowWidth);
    EXPECT_EQ(layout.frame.height(), MessageBoxLayout::kMinimumHeight);
    EXPECT_EQ(layout.frame.left(), 100 + 282);  // centred at 235: 282.5 to even
    layout = MessageBoxLayout::compute(QSize(5, 12), 1, main);
    EXPECT_EQ(layout.frame.width(), MessageBoxLayout::kMinimumWidth);
}

TEST(HeadlessMessagePresenter, LogsTheBoxAndAnswersWithItsFirstButtonOrTheScript) {
    QStringList lines;
    auto presenter = std::make_unique<HeadlessMessagePresenter>(
        [&](const QString& line) { lines.append(line); });
    HeadlessMessagePresenter& headless = *presenter;
    installMessagePresenter(std::move(presenter));
    EXPECT_EQ(ShowMessageBox("Save changes to %s?", "Orvanta", 51), kBoxResultYes);
    EXPECT_EQ(ShowMessageBox("Failed", "Error", 16), kBoxResultOk);
    EXPECT_EQ(ShowMessageBox("Go on?", "Update", 6), kBoxResultContinue);
    headless.scriptAnswer(kBoxResultNo);
    EXPECT_EQ(ShowMessageBox("Delete?", "Orvanta", 52), kBoxResultNo);
    EXPECT_EQ(ShowMessageBox("Busy", "Orvanta", 64, false), kBoxResultNotWaited);
    EXPECT_EQ(lines.front(), "Orvanta: Save changes to %s?");
    EXPECT_EQ(lines.size(), 5);
    installMessagePresenter(nullptr);
}

// Runs `act` on the next turn of the event loop where the message form is visible.
void whenBoxShows(FormMessagePresenter& presenter, std::function<void(TfrmMessages&)> act) {
    QTimer::singleShot(0, [&presenter, act] {
        if (!presenter.boxVisible()) {
            whenBoxShows(presenter, act);
            return;
        }
        act(*presenter.form());
    });
}

PictureButton* buttonNamed(TfrmMessages& form, const QString& text) {
    for (PictureButton* button : form.shownButtons()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

TEST(TfrmMessages, AModalBoxAnswersWithTheButtonPressed) {
    testing::application();
    testing::installBuiltResources();
    QMainWindow main;
    main.setGeometry(50, 60, 700, 500);
    main.show();
    auto owned = std::make_unique<FormMessagePresenter>([&main]() -> QWidget* { return &main; });
    FormMessagePresenter& presenter = *owned;
    installMessagePresenter(std::move(owned));

    struct Case {
        int flags;
        QStringList buttons;
        QString press;
        int result;
        BoxIcon icon;
    };
    const Case cases[] = {
        {51, {"&Yes", "&No", "&Cancel"}, "&No", kBoxResultNo, BoxIcon::Warning},
        {51, {"&Yes", "&No", "&Cancel"}, "&Cancel", kBoxResultCancel, BoxIcon::Warning},
        {68, {"&Yes", "&No"}, "&Yes", kBoxResultYes, BoxIcon::Information},
        {16, {"&OK"}, "&OK", kBoxResultOk, BoxIcon::Error},
        {0, {"&OK"}, "&OK", kBoxResultOk, BoxIcon::None},
        {6, {"Con&tinue", "&Cancel"}, "Con&tinue", kBoxResultContinue, BoxIcon::None},
    };
    for (const Case& c : cases) {
        QStringList shown;
        BoxIcon icon = BoxIcon::Error;
        QString caption;
        whenBoxShows(presenter, [&](TfrmMessages& form) {
            for (PictureButton* button : form.shownButtons()) {
                shown.append(button->text());
                EXPECT_TRUE(button->hasPictures());
                EXPECT_TRUE(button->isVisibleTo(&form));
            }
            icon = form.shownIcon();
            caption = form.windowTitle();
            buttonNamed(form, c.press)->click();
        });
        EXPECT_EQ(ShowMessageBox("A question", "Orvanta", c.flags), c.result) << c.flags;
        EXPECT_EQ(shown, c.buttons) << c.flags;
        EXPECT_EQ(icon, c.icon) << c.flags;
        EXPECT_EQ(caption, "Orvanta");
    }
    installMessagePresenter(nullptr);
}

TEST(TfrmMessages, AModalCallWhileTheBoxIsUpDoesNotWait) {
    testing::application();
    testing::installBuiltResources();
    QMainWindow main;
    main.setGeometry(0, 0, 640, 480);
    main.show();
    auto owned = std::make_unique<FormMessagePresenter>([&main]() -> QWidget* { return &main; });
    FormMessagePresenter& presenter = *owned;
    installMessagePresenter(std::move(owned));

    int nested = 0;
    QString secondText;
    QRect frame;
    whenBoxShows(presenter, [&](TfrmMessages& form) {
        nested = ShowMessageBox("<b>%s</b> from the server", "Error", 16, true);
        secondText = form.textLabel()->text();
        EXPECT_EQ(form.textLabel()->textFormat(), Qt::PlainText);
        frame = form.geometry();
        buttonNamed(form, "&OK")->click();
    });
    EXPECT_EQ(ShowMessageBox("First", "Orvanta", 16), kBoxResultOk);
    EXPECT_EQ(nested, kBoxResultNotWaited);
    EXPECT_EQ(secondText, "<b>%s</b> from the server");
    EXPECT_GE(frame.width(), MessageBoxLayout::kMinimumWidth);
    installMessagePresenter(nullptr);
}

TEST(PictureButton, TakesItsPicturesByNumberAndNoneForAMissingNumber) {
    testing::application();
    testing::installBuiltResources();
    PictureButton standard(QStringLiteral("OK"));
    LoadButtonPictures(standard, 170, 165);
    EXPECT_TRUE(standard.hasPictures());
    PictureButton missing(QStringLiteral("OK"));
    LoadButtonPictures(missing, 99999, 99998);
    EXPECT_FALSE(missing.hasPictures());
}

TEST(ErrorLog, TheProgramWideLogTakesLinesAsTheyStand) {
    ErrorLog::instance().clear();
    AddErrorLogLine("%s%s%s%n");
    ASSERT_EQ(ErrorLog::instance().lines().size(), 1);
    EXPECT_EQ(ErrorLog::instance().lines().front(), "%s%s%s%n");
    ErrorLog::instance().clear();
}

}  // namespace
}  // namespace shell
