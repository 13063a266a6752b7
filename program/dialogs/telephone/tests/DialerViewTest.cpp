/*
 * Tests the dialer's drawn face on its own, then the complete docked form on an in-process unit.
 * The view takes its orders as text written to the variable InCmd and answers through one command
 * handler, whose calls the fixture records; the tests write the one, click with the mouse and
 * compare the other. Appearance is checked by comparing rendered images. In the docked test the
 * real logic sits between view and unit, so keys, phone book and closing are followed through all
 * the layers.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QListWidget>
#include <QPointer>
#include <QtTest/QTest>

#include "program/dialogs/telephone/DialerLogic.h"
#include "program/dialogs/telephone/DialerMovieView.h"
#include "program/dialogs/telephone/TfrmDialer.h"
#include "program/dialogs/telephone/tests/DialerTestSupport.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace dialogs {
namespace {

using namespace TANDUServeLib;
using namespace testing;

// The movie's own commands as "command args".
class DialerViewTest : public ::testing::Test {
  protected:
    // The application object comes first because Qt allows no widget without one. The handler is
    // set before the view is shown, so no command can slip past the record.
    DialerViewTest() {
        shell::testing::application();
        shell::testing::installFolders(exe_.path());
        shell::testing::installBuiltResources();
        view_ = std::make_unique<DialerMovieView>(DialerMovieView::LoadDrawing());
        view_->SetCommandHandler([this](const QString& command, const QString& args) {
            sent_ << command + u' ' + args;
        });
        view_->resize(640, 340);
        view_->show();
        QCoreApplication::processEvents();
    }
    // Renders just the named area, so a change elsewhere on the face does not affect a comparison.
    QImage Grab(const QString& area) const {
        return view_->grab(view_->areaOf(area).toRect()).toImage();
    }
    // In the view's own coordinates, as QTest's mouse functions expect.
    QPoint Centre(const char* area) const {
        return view_->areaOf(QString::fromLatin1(area)).center().toPoint();
    }

    platform::testing::TempFolder exe_;
    std::unique_ptr<DialerMovieView> view_;
    QStringList sent_;
};

TEST_F(DialerViewTest, TheDrawingPlacesEveryKeyAndLine) {
    // Stops here if no drawing was loaded, instead of failing once for each name below.
    ASSERT_FALSE(DialerMovieView::LoadDrawing().isEmpty());
    for (const char* id :
         {"btn0", "btn7", "btnStar", "btnPound", "btnOnOff", "btnMute", "btnVolUp", "btnVolDown",
          "btnRedial", "btnFlashHook", "btnSwitch", "btnClear", "btnControlMode", "LEDText1",
          "LEDText2", "LEDText3", "lstPhoneBook", "cmbOutputSel"})
        EXPECT_FALSE(view_->areaOf(QString::fromLatin1(id)).isEmpty()) << id;
}

TEST_F(DialerViewTest, TheLedLinesShowWhatWasSet) {
    for (const char* line : {"LEDText1", "LEDText2", "LEDText3"}) {
        const QString id = QString::fromLatin1(line);
        // The picture of the bare line, used twice: text must change it, and clearing must restore
        // it exactly, with no traces left.
        const QImage empty = Grab(id);
        view_->SetVariable(id, QStringLiteral("5551234"));
        EXPECT_EQ(view_->GetVariable(id), "5551234");
        EXPECT_NE(Grab(id), empty) << line << " shows its text";
        view_->SetVariable(id, QString());
        EXPECT_EQ(Grab(id), empty) << line << " cleared";
    }
}

TEST_F(DialerViewTest, KeysSendClickWithTheirNameARightButtonNothing) {
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, Centre("btn7"));
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, Centre("btnPound"));
    QTest::mouseClick(view_.get(), Qt::RightButton, {}, Centre("btnOnOff"));
    // A point in the corner that lies on no key. The exact comparison below shows that neither
    // this click nor the right button sent anything.
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(sent_, (QStringList{"click btn7", "click btnPound"}));

    // Without the box the control mode key is not there.
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("SetControlMode|-1|"));
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, Centre("btnControlMode"));
    // Any mode from 0 up brings the key back. The final count of 3 shows that the click made while
    // it was hidden sent nothing.
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("SetControlMode|0|"));
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, Centre("btnControlMode"));
    EXPECT_EQ(sent_.last(), "click btnControlMode");
    EXPECT_EQ(sent_.size(), 3);
}

TEST_F(DialerViewTest, PhonebookListSelectsAndCalls) {
    // Fields are separated by '|'. The second one is the whole line, name and number, and comes
    // back unchanged when the entry is selected or called.
    for (const char* command :
         {"ClearPhoneBook|||", "AddPhoneBook|Front Desk 5551234||", "AddPhoneBook|Lobby 2||"})
        view_->SetVariable(QStringLiteral("InCmd"), QString::fromLatin1(command));
    QListWidget* list = view_->phonebookList();
    // Must hold before item(1) is used below.
    ASSERT_EQ(list->count(), 2);
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, second.center());
    QTest::mouseDClick(list->viewport(), Qt::RightButton, {}, second.center());
    EXPECT_TRUE(sent_.isEmpty()) << "a right button does nothing";
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    // A double click also brings ordinary presses, so the selection may be sent more than once;
    // the test asks only that it was sent and that the call came last.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(sent_.contains(QStringLiteral("PhoneBookSelect Lobby 2")));
    EXPECT_EQ(sent_.last(), "PhoneBookCall Lobby 2");

    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("ClearPhoneBook|||"));
    EXPECT_EQ(list->count(), 0);
}

TEST_F(DialerViewTest, StateCommandsAndTheOutputSelector) {
    QComboBox* outputs = view_->outputSelector();
    EXPECT_FALSE(outputs->isVisible());
    // The third field names the output to show as current, group letter and channel number
    // together.
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("ShowOutputSel|true|O3"));
    EXPECT_TRUE(outputs->isVisible());
    EXPECT_EQ(outputs->currentText(), "O3");
    outputs->setCurrentIndex(outputs->findText(QStringLiteral("P2")));
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the test
    // emits it by hand.
    Q_EMIT outputs->activated(outputs->currentIndex());
    EXPECT_EQ(sent_.last(), "cmbOutputSel P2");
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("ShowOutputSel|false|"));
    EXPECT_FALSE(outputs->isVisible());

    // State commands send nothing back; they are read again through the view's getters.
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("ShowStatus|Hall: Online|true|"));
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("SetOnOff|ON||"));
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("SetMute|ON||"));
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("SetMeter|50||"));
    view_->SetVariable(QStringLiteral("InCmd"), QStringLiteral("DeviceType|RIRIDIZU9V|"));
    EXPECT_EQ(view_->statusText(), "Hall: Online");
    EXPECT_TRUE(view_->offHook());
    EXPECT_TRUE(view_->muted());
    EXPECT_EQ(view_->meterLevel(), 50);
    EXPECT_EQ(view_->deviceType(), "RIRIDIZU9V");
}

TEST_F(DialerViewTest, PlayingSendsTheIntrosEndOnce) {
    // The end of the intro is put off to the event loop, so the caller of Play can finish its own
    // setup before the handler runs. A second Play does not report it again.
    view_->Play();
    EXPECT_TRUE(sent_.isEmpty()) << "not inside the call that started it";
    QCoreApplication::processEvents();
    view_->Play();
    QCoreApplication::processEvents();
    EXPECT_EQ(sent_, (QStringList{"player endintro"}));
}

class DockedDialerTest : public DialerFixture {};

TEST_F(DockedDialerTest, DockedDialerListsTheBookTakesKeysAndClosesOnSwitch) {
    QWidget host;
    host.resize(640, 340);
    host.show();
    // An id without a docked dialer gives null, and the empty box list at the end shows that the
    // user is not told.
    EXPECT_EQ(CreateDockedDialer(unit_, 21, presenter_, &host), nullptr);
    QPointer<TfrmDialer> dialer = CreateDockedDialer(unit_, 13, presenter_, &host);
    ASSERT_NE(dialer, nullptr);
    EXPECT_EQ(dialer->windowTitle(), "Dialer");
    EXPECT_EQ(dialer->parentWidget(), &host);
    // The phone book reaches the movie only after its intro has ended, which takes a run of the
    // event loop.
    RunPendingEvents();
    EXPECT_EQ(dialer->Movie()->phonebookLines(),
              (QStringList{"Front Desk 5551234", "Lobby 5559876"}));
    EXPECT_EQ(dialer->Movie()->deviceType(), "RIRIDIZU9V");

    EXPECT_TRUE(TfrmDialer::IsDialKey(u'5'));
    EXPECT_FALSE(TfrmDialer::IsDialKey(u'x'));
    // Goes through form, logic and view: both digits end up on the first line.
    dialer->FormKeyPress(u'5');
    dialer->FormKeyPress(u'5');
    EXPECT_EQ(dialer->Movie()->GetVariable(QStringLiteral("LEDText1")), "55");

    bool gone = false;
    // The destroyed signal tells a form that was really deleted from one that was only hidden.
    QObject::connect(dialer, &QObject::destroyed, [&] { gone = true; });
    QTest::mouseClick(dialer->Movie(), Qt::LeftButton, {},
                      dialer->Movie()->areaOf(QStringLiteral("btnSwitch")).center().toPoint());
    // Gives the deletion time to happen; the QPointer then turns null, so the dialer must not be
    // used after this.
    RunPendingEvents();
    EXPECT_TRUE(gone);
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs
