/*
 * Tests the numeric edit field by typing, pasting, clicking its arrows and sending focus events,
 * then comparing its text with its value. The two differ while the user types: the value follows
 * when Enter, leaving the field or a step takes the text, and Escape brings the old text back. A
 * beep counter catches refused input. The repeat tests hold an arrow down on a clock moved by
 * hand, so their steps fall at exact milliseconds.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QTest>
#include <stdexcept>

#include "program/dialogs/controls/TbsSpinButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/TbsTimerSpeedButton.h"
#include "program/dialogs/controls/tests/ControlsTestSupport.h"

namespace controls {
namespace {

using testing::BeepCounter;
using testing::ManualTime;
using namespace std::chrono_literals;

// Sends the focus event straight to the widget, so no window has to be shown or active. sendEvent
// returns after the event is handled, so the text is already committed when the caller goes on.
void Leave(QWidget* widget) {
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

void Enter(QWidget* widget) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &in);
}

// QRect's right() and bottom() are the last pixel inside. At a width of 80 the arrows therefore
// end at 77 and start at 63. With a field 21 high they are 17 high: the up arrow covers rows 0 to
// 7, and the down arrow covers 7 to 16, sharing row 7.
TEST(TbsSpinEditTest, StartsAtZeroWithArrowsInsideTheRightEdge) {
    TbsSpinEdit edit;
    EXPECT_EQ(edit.text(), "0.0");
    EXPECT_EQ(edit.width(), 80);
    EXPECT_GE(edit.height(), 21);
    EXPECT_EQ(edit.maxLength(), 15);

    const QRect arrows = edit.Button()->geometry();
    EXPECT_EQ(arrows.width(), 15);
    EXPECT_EQ(arrows.right(), edit.width() - 1 - 2) << "inside the 3D border";
    EXPECT_EQ(arrows.top(), 2);
    EXPECT_EQ(arrows.height(), edit.height() - 4);
    // The text stops two pixels short of the arrows.
    EXPECT_EQ(edit.textMargins().right(), 15 + 2);

    // The up arrow over the top half, the down arrow from one row above its bottom.
    const QRect up = edit.Button()->UpButton()->geometry();
    const QRect down = edit.Button()->DownButton()->geometry();
    EXPECT_EQ(up.height(), arrows.height() / 2);
    EXPECT_EQ(down.top(), up.bottom());
    EXPECT_EQ(down.bottom(), arrows.height() - 1);

    // No lower than the minimum less one.
    edit.resize(80, 5);
    EXPECT_EQ(edit.height(), edit.MinimumHeight() - 1);
    const QFontMetrics metrics(edit.font());
    // Whole-number division: a font 16 high gives 4 + 16 + 4 = 24, so the field cannot be made
    // lower than 23.
    EXPECT_EQ(edit.MinimumHeight(), 4 + metrics.height() + metrics.height() / 4);
}

// A QLineEdit scrolls to keep its cursor in view, so a cursor left at the end of a long text would
// push the sign out of sight.
TEST(TbsSpinEditTest, AValueWiderThanTheFieldShowsItsSign) {
    TbsSpinEdit wide;
    wide.SetUnitText(" dB");
    wide.SetValue(-123456.7);
    ASSERT_GT(QFontMetrics(wide.font()).horizontalAdvance(wide.text()),
              wide.width() - wide.textMargins().right())
        << "the text must not fit for this test";
    TbsSpinEdit narrow;
    narrow.SetValue(-1);
    // Both begin with "-1": the same pixels where it is drawn.
    const QImage a = wide.grab().toImage();
    const QImage b = narrow.grab().toImage();
    // Only the columns of the shared beginning are compared, because the texts, "-123456.7 dB" and
    // "-1.0", differ after it.
    const int shown = QFontMetrics(wide.font()).horizontalAdvance(QStringLiteral("-1")) + 2;
    for (int x = 0; x < shown; ++x) {
        for (int y = 0; y < a.height(); ++y) {
            ASSERT_EQ(a.pixel(x, y), b.pixel(x, y)) << "at " << x << ", " << y;
        }
    }
}

TEST(TbsSpinEditTest, ADisabledFieldsArrowsTurnGrey) {
    TbsSpinEdit edit;
    const TbsTimerSpeedButton* up = edit.Button()->UpButton();
    // The middle column of the arrow glyph (7 x 4, centred).
    const QPoint glyph(up->width() / 2, (up->height() - 4) / 2 + 3);
    EXPECT_EQ(testing::PixelAt(edit.Button()->UpButton(), glyph.x(), glyph.y()), QColor(0, 0, 0));
    edit.setEnabled(false);
    EXPECT_FALSE(edit.Button()->DownButton()->isEnabled());
    EXPECT_EQ(testing::PixelAt(edit.Button()->UpButton(), glyph.x(), glyph.y()),
              QColor(128, 128, 128));
}

// Setting the same value again is silent, while lowering the maximum to 3 pulls the 5 down and
// counts as a change. Precision and unit alter only the text, so OnChange stays quiet for them.
TEST(TbsSpinEditTest, OnChangeFiresOncePerChange) {
    TbsSpinEdit edit;
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    edit.SetValue(5);
    edit.SetValue(5);
    EXPECT_EQ(changes, 1);
    edit.SetMaxValue(3);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(edit.text(), "3.0");
    edit.SetPrecision(2);
    edit.SetUnitText(" ms");
    EXPECT_EQ(edit.text(), "3.00 ms");
    EXPECT_EQ(changes, 2);
}

TEST(TbsSpinEditTest, RefusedCharactersAreDroppedWithOneBeepEach) {
    TbsSpinEdit edit;
    BeepCounter beeps;
    // Clears the initial "0.0", which would otherwise stand before the typed "-5" and put the sign
    // in a refused place.
    edit.setText("");
    QTest::keyClicks(&edit, "-5");
    EXPECT_EQ(edit.text(), "-5");
    QTest::keyClick(&edit, 'a');
    QTest::keyClick(&edit, 'B');
    QTest::keyClick(&edit, Qt::Key_Space);
    EXPECT_EQ(beeps.count(), 3);
    // A second "-", at the first position, where one is held.
    edit.setCursorPosition(0);
    QTest::keyClick(&edit, Qt::Key_Minus);
    EXPECT_EQ(beeps.count(), 4);
    EXPECT_EQ(edit.text(), "-5");

    edit.setText("12");
    edit.setCursorPosition(1);
    QTest::keyClick(&edit, Qt::Key_Minus);
    EXPECT_EQ(beeps.count(), 5) << "a sign after the first position";
    EXPECT_EQ(edit.text(), "12");
    QTest::keyClick(&edit, Qt::Key_Period);
    EXPECT_EQ(edit.text(), "1.2");
    QTest::keyClick(&edit, Qt::Key_Period);
    EXPECT_EQ(edit.text(), "1.2");
    EXPECT_EQ(beeps.count(), 6) << "a second decimal separator";

    // The Delete key comes with the character DEL under X11 and Wayland; it deletes.
    edit.setCursorPosition(0);
    // A filter that looked only at the event's text would refuse this character, beep and leave
    // "1.2" as it was. The count must stay at 6.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7f"));
    QApplication::sendEvent(&edit, &del);
    EXPECT_EQ(edit.text(), ".2");
    EXPECT_EQ(beeps.count(), 6);
}

// The unit is recognised whatever its case. Since only the number is selected after Enter, typing
// "12" replaces "7.0" and keeps " dB" in place. Escape then discards the typing and formats the
// last value taken.
TEST(TbsSpinEditTest, EnterTakesTheTextAndEscapeRestoresIt) {
    TbsSpinEdit edit;
    edit.SetUnitText(" dB");
    edit.setText("7 DB");
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(edit.Value(), 7);
    EXPECT_EQ(edit.text(), "7.0 dB");
    EXPECT_EQ(edit.selectedText(), "7.0") << "the number part is selected";

    QTest::keyClicks(&edit, "12");
    EXPECT_EQ(edit.text(), "12 dB");
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), "7.0 dB");
    EXPECT_DOUBLE_EQ(edit.Value(), 7);
}

TEST(TbsSpinEditTest, LeavingCommitsTypingAndReplacesWhatIsNoNumber) {
    TbsSpinEdit edit;
    edit.SetValue(4);
    Enter(&edit);
    EXPECT_EQ(edit.selectedText(), "4.0");
    // Pasting gets letters past the check made on each typed key, so leaving the field has to cope
    // with text that is no number; it goes back to the last value, 4.
    QGuiApplication::clipboard()->setText("abc");
    edit.selectAll();
    edit.paste();
    EXPECT_EQ(edit.text(), "abc");
    Leave(&edit);
    EXPECT_EQ(edit.text(), "4.0");
    EXPECT_DOUBLE_EQ(edit.Value(), 4);

    edit.selectAll();
    QTest::keyClicks(&edit, "9.26");
    int exits = 0;
    edit.OnExit = [&] { ++exits; };
    Leave(&edit);
    // The value keeps what was typed; the precision of one decimal rounds the text alone, 9.26 to
    // "9.3".
    EXPECT_DOUBLE_EQ(edit.Value(), 9.26);
    EXPECT_EQ(edit.text(), "9.3");
    EXPECT_EQ(exits, 1);
}

// An emptied nullable field reports -1 as its value, and its text stays empty instead of turning
// into a formatted number.
TEST(TbsSpinEditTest, AnEmptyNullableFieldStaysEmpty) {
    TbsSpinEdit edit;
    edit.SetNullable(true);
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    Leave(&edit);
    EXPECT_DOUBLE_EQ(edit.Value(), -1);
    EXPECT_EQ(edit.text(), "");
}

// Steps of 0.5 under a maximum of 1 go 0.5, 1 and again 1, then back to 0.5. A step down from the
// typed 0 would be -0.5, but the value holds at 0. When read-only, the arrow and both keys give
// one beep each and no step.
TEST(TbsSpinEditTest, ArrowsAndKeysStepAndReadOnlyOnlyBeeps) {
    TbsSpinEdit edit;
    edit.SetIncrement(0.5);
    edit.SetMaxValue(1);
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(edit.Value(), 1);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(edit.Value(), 0.5);

    // Typed text is taken before the step.
    edit.selectAll();
    QTest::keyClicks(&edit, "0");
    edit.Button()->DownButton()->click();
    EXPECT_DOUBLE_EQ(edit.Value(), 0) << "0 typed, then down to the minimum";

    BeepCounter beeps;
    edit.setReadOnly(true);
    edit.Button()->UpButton()->click();
    QTest::keyClick(&edit, Qt::Key_Up);
    QTest::keyClick(&edit, Qt::Key_Down);
    EXPECT_EQ(beeps.count(), 3);
    EXPECT_DOUBLE_EQ(edit.Value(), 0);
}

TEST(TbsSpinEditTest, UnderAGermanLocaleTheCommaSeparates) {
    // The German default stands only while the field is constructed and is put back at once for
    // the other tests. The field must keep the locale it was made under, as "2,5" is formatted
    // after the reset.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TbsSpinEdit edit;
    QLocale::setDefault(QLocale::c());
    edit.SetValue(2.5);
    EXPECT_EQ(edit.text(), "2,5");
    edit.selectAll();
    QTest::keyClicks(&edit, "3,7");
    QTest::keyClick(&edit, Qt::Key_Enter);
    EXPECT_DOUBLE_EQ(edit.Value(), 3.7);
}

// The order of the members matters beyond the clock: up_ is read from edit_, and both points are
// computed from up_, so each must follow what it uses. beside_ lies 20 pixels past the arrow's
// right edge.
class SpinRepeatTest : public ::testing::Test {
  protected:
    ManualTime time_;  // first in, last out: the timers die before it
    TbsSpinEdit edit_;
    TbsTimerSpeedButton* up_ = edit_.Button()->UpButton();
    QPoint over_{up_->width() / 2, up_->height() / 2};
    QPoint beside_{up_->width() + 20, up_->height() / 2};
};

// The press itself does not step. Held for 600 ms, the arrow steps at 400, 500 and 600, and the
// click on release adds the fourth.
TEST_F(SpinRepeatTest, HoldingAnArrowRepeatsAfter400ThenEvery100Ms) {
    testing::Press(up_, over_);
    time_.advance(399ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 0);
    time_.advance(1ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 1) << "400 ms";
    time_.advance(100ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 2) << "500 ms";
    time_.advance(100ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 3) << "600 ms";
    testing::Release(up_, over_);
    EXPECT_DOUBLE_EQ(edit_.Value(), 4) << "the click on release";
    time_.advance(1000ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 4) << "nothing after the release";
}

TEST_F(SpinRepeatTest, PointerBesideTheArrowStopsStepsAndTheLastClick) {
    testing::Press(up_, over_);
    time_.advance(400ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 1);
    testing::DragTo(up_, beside_);
    // Over the arrow, 300 ms would have brought three more steps.
    time_.advance(300ms);
    EXPECT_DOUBLE_EQ(edit_.Value(), 1);
    testing::Release(up_, beside_);
    EXPECT_DOUBLE_EQ(edit_.Value(), 1);
}

// The exception leaves through the timer's callback and comes out of advance(). The repeat has to
// be over by then, or the failing step would be tried again every 100 ms.
TEST_F(SpinRepeatTest, AFailingStepEndsTheRepeat) {
    edit_.OnChange = [] { throw std::runtime_error("refused"); };
    testing::Press(up_, over_);
    EXPECT_THROW(time_.advance(400ms), std::runtime_error);
    EXPECT_FALSE(up_->repeating());
    // The throwing handler is removed before the release, and the release comes beside the arrow,
    // so that no last click steps the value.
    edit_.OnChange = nullptr;
    testing::Release(up_, beside_);
}

}  // namespace
}  // namespace controls
