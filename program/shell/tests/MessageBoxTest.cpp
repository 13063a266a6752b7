/*
 * Checks the message boxes from the number that picks their icon and buttons, through the
 * arithmetic of their size and place, to the form on the screen. ShowMessageBox goes to the
 * presenter last installed: here one that logs and answers by itself, or one that shows
 * TfrmMessages over a main window. A modal call holds the test until a button is pressed, so
 * whenBoxShows has to be called before it and does its work inside the event loop of the box. An
 * installed presenter outlives the call that installed it, so the tests that install one end by
 * installing null. Button pictures and the error log are checked at the end.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>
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

// A number is the sum of an icon part in sixteens and a button part below 16: 51 is 48 + 3, a
// warning with Yes, No and Cancel, and 36 is 32 + 4, a question with Yes and No. 112 is 64 + 48
// and shows the warning, as the 48 in 51 does.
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

// The box is the text plus 95 across and 122 down, so 300 by 40 gives 395 by 162. Halves go to the
// even number; another rounding would move boxes by a pixel.
TEST(MessageBoxLayout, SizedToTheTextCentredThenWidenedToItsRow) {
    const QRect main(100, 200, 800, 600);
    MessageBoxLayout layout = MessageBoxLayout::compute(QSize(300, 40), 1, main);
    EXPECT_EQ(layout.frame, QRect(100 + 202, 200 + 219, 395, 162));  // (800-395)/2 = 202.5 to even
    EXPECT_EQ(layout.rowTop, 162 - 41);
    EXPECT_EQ(layout.textTop, 40);  // (121 - 40) / 2 = 40.5 to even

    // A very short text: the minimum size, then as wide as Yes, No and Cancel need.
    layout = MessageBoxLayout::compute(QSize(5, 12), 3, main);
    // Three buttons of 75, two gaps of 8 and 20 more make 261, which is wider than the minimum.
    EXPECT_EQ(layout.rowWidth, 3 * 75 + 2 * 8 + 20);
    EXPECT_EQ(layout.frame.width(), layout.rowWidth);
    EXPECT_EQ(layout.frame.height(), MessageBoxLayout::kMinimumHeight);
    // The place is worked out before the widening and then kept: (800 - 235) / 2 gives 282, where
    // centring the final 261 would give 269.5. The added width therefore goes to the right.
    EXPECT_EQ(layout.frame.left(), 100 + 282);  // centred at 235: 282.5 to even
    layout = MessageBoxLayout::compute(QSize(5, 12), 1, main);
    EXPECT_EQ(layout.frame.width(), MessageBoxLayout::kMinimumWidth);
}

// A box that would leave the available area is moved just far enough to be inside. With the main
// window at -700 the centred left edge is -700 + 202 = -498 and becomes 0; at 1500 it is 1702 and
// becomes 1920 - 395 = 1525. An empty area stands for no known screen, and there -498 stays.
TEST(MessageBoxLayout, StaysInsideTheAvailableAreaOfItsScreen) {
    const QRect screen(0, 0, 1920, 1040);
    struct Case {
        const char* name;
        QSize text;
        QRect main;
        QRect available;
        QRect frame;
        int textTop;
        int textHeight;
    };
    // In the tall case 2000 + 122 is cut to the 600 of the screen, which leaves 600 - 122 = 478
    // for the text. Its top is still 40, from (559 - 478) / 2 = 40.5 to even.
    const Case cases[] = {
        {"over a main window on the screen", QSize(300, 40), QRect(100, 200, 800, 600), screen,
         QRect(302, 419, 395, 162), 40, 40},
        {"main window off the left edge", QSize(300, 40), QRect(-700, 100, 800, 600), screen,
         QRect(0, 319, 395, 162), 40, 40},
        {"main window past the bottom right", QSize(300, 40), QRect(1500, 900, 800, 600), screen,
         QRect(1525, 878, 395, 162), 40, 40},
        {"a second screen left of the primary", QSize(300, 40), QRect(-1900, 100, 800, 600),
         QRect(-1280, 0, 1280, 1024), QRect(-1280, 319, 395, 162), 40, 40},
        // Taller than the screen: as tall as the screen, the text given what is left.
        {"a text taller than the screen", QSize(400, 2000), QRect(0, 0, 800, 600),
         QRect(0, 0, 800, 600), QRect(152, 0, 495, 600), 40, 478},
        {"no screen known: placed as computed", QSize(300, 40), QRect(-700, 100, 800, 600), QRect(),
         QRect(-498, 319, 395, 162), 40, 40},
    };
    for (const Case& c : cases) {
        const MessageBoxLayout layout = MessageBoxLayout::compute(c.text, 1, c.main, c.available);
        EXPECT_EQ(layout.frame, c.frame) << c.name;
        EXPECT_EQ(layout.textTop, c.textTop) << c.name;
        EXPECT_EQ(layout.textHeight, c.textHeight) << c.name;
        // An empty rectangle contains nothing, so the case without a screen can't be asked this.
        if (!c.available.isEmpty()) {
            EXPECT_TRUE(c.available.contains(layout.frame)) << c.name;
        }
    }

    struct Limit {
        QRect available;
        int limit;
    };
    // The limit is 500 or the width of the area less 95, whichever is smaller, but at least 1: 400
    // gives 305, while 50 would give -45 and becomes 1.
    for (const Limit l : {Limit{QRect(), 500}, Limit{screen, 500},
                          Limit{QRect(0, 0, 400, 300), 305}, Limit{QRect(0, 0, 50, 50), 1}}) {
        EXPECT_EQ(MessageBoxLayout::textWidthLimit(l.available), l.limit) << l.available.width();
    }
}

TEST(HeadlessMessagePresenter, LogsTheBoxAndAnswersWithItsFirstButtonOrTheScript) {
    QStringList lines;
    auto presenter = std::make_unique<HeadlessMessagePresenter>(
        [&](const QString& line) { lines.append(line); });
    // Taken before the move below empties the pointer, so that the test can still script the
    // presenter after handing it over.
    HeadlessMessagePresenter& headless = *presenter;
    installMessagePresenter(std::move(presenter));
    // Without a script the first button of the set answers: Yes for 51, OK for 16 and Continue for
    // 6.
    EXPECT_EQ(ShowMessageBox("Save changes to %s?", "Orvanta", 51), kBoxResultYes);
    EXPECT_EQ(ShowMessageBox("Failed", "Error", 16), kBoxResultOk);
    EXPECT_EQ(ShowMessageBox("Go on?", "Update", 6), kBoxResultContinue);
    // Without this answer the next box, with Yes and No, would give Yes.
    headless.scriptAnswer(kBoxResultNo);
    EXPECT_EQ(ShowMessageBox("Delete?", "Orvanta", 52), kBoxResultNo);
    // A call that does not wait has no button to report, but it is logged like the others and
    // makes the fifth line.
    EXPECT_EQ(ShowMessageBox("Busy", "Orvanta", 64, false), kBoxResultNotWaited);
    // The %s comes out as it went in: the text is not taken as a format.
    EXPECT_EQ(lines.front(), "Orvanta: Save changes to %s?");
    EXPECT_EQ(lines.size(), 5);
    // The presenter's callback refers to the local list, so it is taken out of use before the list
    // goes.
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

// Compares the whole text with its & mark, so "&No" finds a button and "No" does not. Gives null
// when nothing matches; the callers click the result unchecked and so must name a button that the
// box shows.
PictureButton* buttonNamed(TfrmMessages& form, const QString& text) {
    for (PictureButton* button : form.shownButtons()) {
        if (button->text() == text) return button;
    }
    return nullptr;
}

// Each round arms the click first and then makes the modal call, which returns the result of the
// button clicked from inside its own event loop.
TEST(TfrmMessages, AModalBoxAnswersWithTheButtonPressed) {
    testing::application();
    testing::installBuiltResources();
    QMainWindow main;
    main.setGeometry(50, 60, 700, 500);
    main.show();
    // The presenter asks this function for the window to show its box over, so the main window has
    // to live as long as the presenter is installed.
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
        // References to the locals of this round are enough here, since the modal call below
        // returns only after the click at the end of this function.
        whenBoxShows(presenter, [&](TfrmMessages& form) {
            for (PictureButton* button : form.shownButtons()) {
                shown.append(button->text());
                EXPECT_TRUE(button->hasPictures());
                EXPECT_TRUE(button->isVisibleTo(&form));
            }
            icon = form.shownIcon();
            caption = form.windowTitle();
            // This ends the modal call, so what the form shows is copied out before it.
            buttonNamed(form, c.press)->click();
        });
        EXPECT_EQ(ShowMessageBox("A question", "Orvanta", c.flags), c.result) << c.flags;
        EXPECT_EQ(shown, c.buttons) << c.flags;
        EXPECT_EQ(icon, c.icon) << c.flags;
        EXPECT_EQ(caption, "Orvanta");
    }
    installMessagePresenter(nullptr);
}

// A second modal call made while a box is up returns at once with kBoxResultNotWaited and puts its
// text into the form already showing. The outer call goes on waiting and gets the button pressed
// later.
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
        // Markup and a %s in one text: both must reach the label as typed, which is why its format
        // has to be plain text.
        nested = ShowMessageBox("<b>%s</b> from the server", "Error", 16, true);
        secondText = form.textLabel()->text();
        EXPECT_EQ(form.textLabel()->textFormat(), Qt::PlainText);
        frame = form.geometry();
        buttonNamed(form, "&OK")->click();
    });
    // The box comes up with "First"; the nested call replaces that text, and the OK pressed
    // afterwards answers this call.
    EXPECT_EQ(ShowMessageBox("First", "Orvanta", 16), kBoxResultOk);
    EXPECT_EQ(nested, kBoxResultNotWaited);
    EXPECT_EQ(secondText, "<b>%s</b> from the server");
    EXPECT_GE(frame.width(), MessageBoxLayout::kMinimumWidth);
    installMessagePresenter(nullptr);
}

// Shows each text from two places of the main window and checks that the box is on the screen,
// that the label has room for its text, and that the text is unchanged apart from break marks.
TEST(TfrmMessages, ALongTextWrapsAndTheBoxStaysOnTheScreen) {
    testing::application();
    testing::installBuiltResources();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_FALSE(screen.isEmpty());
    QMainWindow main;
    // Used directly and not installed, and declared after the main window so that it is destroyed
    // before it.
    FormMessagePresenter presenter([&main]() -> QWidget* { return &main; });

    QString manyLines;
    for (int line = 1; line <= 120; ++line) manyLines += QStringLiteral("Line %1\n").arg(line);
    const QString longPath = QStringLiteral("/home/user/") + QString(60, u'x') + u'/' +
                             QString(60, u'y') + u'/' + QString(60, u'z') + QStringLiteral(".q45");
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"short", QStringLiteral("Failed to update database")},
        {"the server lost",
         QStringLiteral("The connection to the device server was lost, and the unit is offline. "
                        "The program starts the device server again and opens the unit as it "
                        "was; changes that were not saved are lost.")},
        {"a locked table",
         QStringLiteral("The table \"External Devices\" (/home/user/.local/share/Vantorel/"
                        "Orvanta/1.0/Data/External Devices.db) is locked by another program and "
                        "was left as it is; close the other program and start again.")},
        {"a long path", QStringLiteral("Cannot open \"") + longPath + QStringLiteral("\".")},
        {"many lines", manyLines},
        // Names without a separator to break at: letters, and letters with combining
        // accents, which stay on their letters.
        {"a long file name", QStringLiteral("Cannot open \"/home/user/") + QString(240, u'n') +
                                 QStringLiteral(".q45\".")},
        {"a long accented name", QStringLiteral("Cannot open \"") +
                                     QStringLiteral("e\u0301").repeated(120) +
                                     QStringLiteral(".q45\".")},
    };
    // The main window on the screen, and with most of it off the left edge.
    for (const QRect mainPlace : {QRect(screen.left() + 20, screen.top() + 20, 600, 400),
                                  QRect(screen.left() - 500, screen.top() + 10, 600, 400)}) {
        main.setGeometry(mainPlace);
        main.show();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            presenter.showModeless({c.text, QStringLiteral("Error"), BoxStyle::fromFlags(16)});
            TfrmMessages& box = *presenter.form();
            EXPECT_TRUE(screen.contains(box.frameGeometry()))
                << box.frameGeometry().x() << "," << box.frameGeometry().y() << " "
                << box.frameGeometry().width() << "x" << box.frameGeometry().height();
            // The label wraps, is no wider than a readable line, and shows all of the
            // text or scrolls to it.
            const QLabel& label = *box.textLabel();
            EXPECT_TRUE(label.wordWrap());
            EXPECT_LE(label.width(), MessageBoxLayout::kReadableTextWidth + 1);
            // Measures the text again at the label's width with a height of 1 << 20, far more than
            // is needed, so that the width alone forces line breaks. A word that cannot be broken
            // comes out wider than the label and fails the check below.
            const QRect needed =
                QFontMetrics(label.font())
                    .boundingRect(QRect(0, 0, label.width(), 1 << 20),
                                  Qt::TextWordWrap | Qt::TextExpandTabs, label.text());
            EXPECT_LE(needed.width(), label.width());
            EXPECT_LE(needed.height(), label.height());
            // Put into the coordinates of the box, because the label may be taller than the part
            // of it that can be seen.
            const QRect labelInBox(label.mapTo(&box, QPoint(0, 0)), label.size());
            const QRect shownPart = labelInBox.intersected(box.rect());
            if (shownPart != labelInBox) {
                EXPECT_STREQ(c.name, "many lines") << "only a text taller than the screen scrolls";
            }
            // What the label shows is the text, perhaps with places to break a path.
            QString shown = label.text();
            // A break mark between a letter and its combining accent would part the two, so U+200B
            // must not stand right before U+0301.
            EXPECT_FALSE(shown.contains(QStringLiteral("\u200B\u0301")));
            // Zero-width spaces are the one addition allowed; without them the text must equal
            // what was passed in.
            shown.remove(QChar(0x200B));
            EXPECT_EQ(shown, c.text);
            box.hide();
        }
    }
}

// A number without a picture leaves the button with its text and no pictures, so hasPictures tells
// whether the load found them.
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
    // The log is one object for the whole program, and lines from earlier tests would upset the
    // count.
    ErrorLog::instance().clear();
    AddErrorLogLine("%s%s%s%n");
    // Has to stop the test on failure, since front() on an empty list is undefined.
    ASSERT_EQ(ErrorLog::instance().lines().size(), 1);
    EXPECT_EQ(ErrorLog::instance().lines().front(), "%s%s%s%n");
    ErrorLog::instance().clear();
}

}  // namespace
}  // namespace shell
