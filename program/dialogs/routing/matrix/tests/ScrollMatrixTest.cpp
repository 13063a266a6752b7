/*
 * Checks the crosspoint matrix at two levels: first its rules as plain functions, with tables of
 * input and expected result, then the widget itself, driven by mouse, keys and wheel. Widget tests
 * call Build, which joins a new grid to a fake adapter. They set the adapter's cells directly, act
 * on the grid, and compare the adapter's writes and the recorded selections with the expected
 * text. Cells are named column first and counted from 1, while the adapter's status and level
 * arrays are indexed row first and from 0, so cell (2, 5) is status[4][1].
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <memory>

#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/routing/matrix/CorvadaMatrixSupportRoutines.h"
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"
#include "program/dialogs/routing/matrix/TfrmCorvadaCrosspointEditor.h"
#include "program/dialogs/routing/matrix/tests/FakeMatrixAdapter.h"
#include "program/shell/tests/ShellTestSupport.h"

namespace dialogs::matrix::testing {
namespace {

using namespace TANDUServeLib;

// ---- the rules, without a widget ----

TEST(CrosspointRulesTest, AClickCyclesMicrophoneRowsThroughGatedAndOtherRowsThroughEnabled) {
    struct Case {
        int status;
        bool micRow;
        // Empty when a click must leave the cell as it is.
        std::optional<EMatrixStatus> written;
    };
    // Only two states in each kind of row answer to a click. A state that belongs to the other
    // kind, such as enabled in a microphone row, gives no new status rather than falling back to
    // disabled.
    const Case cases[] = {
        {MTRX_DISABLED, true, MTRX_GATED},    {MTRX_GATED, true, MTRX_DISABLED},
        {MTRX_DISABLED, false, MTRX_ENABLED}, {MTRX_ENABLED, false, MTRX_DISABLED},
        {MTRX_ENABLED, true, std::nullopt},   {MTRX_GATED, false, std::nullopt},
        {MTRX_TOGGLE, true, std::nullopt},    {MTRX_TOGGLE, false, std::nullopt},
        {MTRX_NONGATED, true, std::nullopt},  {MTRX_NONGATED, false, std::nullopt},
        {MTRX_PREAEC, true, std::nullopt},    {MTRX_PREAEC, false, std::nullopt},
        {MTRX_INVALID, false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToggledStatus(c.status, c.micRow), c.written) << c.status << " " << c.micRow;
}

TEST(CrosspointRulesTest, NumberButtonsAndLegendCharacters) {
    struct Case {
        EGroup group;
        int channel;
        const char* text;
    };
    // Most groups show the channel's number, but processing blocks count in letters, so channel 4
    // is "D". Telephone, headset and USB groups have a fixed letter, which is why "D" also stands
    // for the USB output. The camera group gives "!".
    const Case cases[] = {
        {GRP_MIC, 1, "1"},         {GRP_MIC, 9, "9"},         {GRP_MIC, 10, "10"},
        {GRP_MIC, 16, "16"},       {GRP_OUTPUT, 8, "8"},      {GRP_PROC_BLOCK, 1, "A"},
        {GRP_PROC_BLOCK, 4, "D"},  {GRP_TELCOTX, 1, "T"},     {GRP_TELCORX, 1, "R"},
        {GRP_HEADSET_OUT, 1, "H"}, {GRP_HEADSET_IN, 1, "N"},  {GRP_USB_OUT, 1, "D"},
        {GRP_USB_IN, 1, "W"},      {GRP_VIRTUAL_REF, 2, "2"}, {GRP_LINE_INPUT, 2, "2"},
        {GRP_CAMERA, 1, "!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChannelButtonText(c.group, c.channel), QString::fromLatin1(c.text))
            << c.group << " " << c.channel;
    // A virtual reference counts as a line input here, so its type alone doesn't tell the two
    // apart.
    EXPECT_EQ(GroupChannelType(GRP_VIRTUAL_REF), ctLineInput);
    EXPECT_EQ(GroupChannelType(GRP_USB_OUT), ctUSBOut);
}

TEST(CrosspointRulesTest, FitTextWithEllipsisCutsFromTheEnd) {
    // Ten pixels a character, so the expected cuts don't depend on a font. "Loudspeaker" needs 110
    // of the 80 allowed; the three dots take 30, and the 50 left hold "Louds".
    const auto width = [](const QString& text) { return static_cast<int>(text.size()) * 10; };
    EXPECT_EQ(FitTextWithEllipsis(QStringLiteral("Loudspeaker"), 80, width),
              QStringLiteral("Louds..."));
    EXPECT_EQ(FitTextWithEllipsis(QStringLiteral("Line"), 80, width), QStringLiteral("Line"));
    // A width of 0 means no cutting, not an empty text.
    EXPECT_EQ(FitTextWithEllipsis(QStringLiteral("Loudspeaker"), 0, width),
              QStringLiteral("Loudspeaker"));
    // The dots need 30 pixels and are returned whole even where only 20 are allowed, so the result
    // can be wider than the limit.
    EXPECT_EQ(FitTextWithEllipsis(QStringLiteral("Loudspeaker"), 20, width), QStringLiteral("..."));
    // This one cuts between words and adds a single ellipsis character: "Room A" and the ellipsis
    // take 70 of the 90 pixels, and the whole text would need 140.
    EXPECT_EQ(FitTextAtWord(QStringLiteral("Room A Ceiling"), 90, width),
              QStringLiteral("Room A\u2026"));
}

TEST(CrosspointRulesTest, LockedCellsAreShadedToHalf) {
    // Halving drops the fraction: 255 / 2 gives 127, not 128.
    EXPECT_EQ(ShadedColour(QColor(0, 255, 0)), QColor(0, 127, 0));
    EXPECT_EQ(ShadedColour(QColor(255, 255, 255)), QColor(127, 127, 127));
}

TEST(CrosspointRulesTest, TheLevelEditorOpensBesideTheCellAndStaysOnTheScreen) {
    const QRect screen(0, 0, 1024, 768);
    const QSize editor(75, 319);
    const QRect low(0, 0, 1024, 600);
    struct Case {
        const char* where;
        QRect screen;
        QRect cell;
        QPoint at;
    };
    // The editor's corner goes to the cell's lower right, 100 + 16 = 116, if it fits. With the
    // cell at x = 960 the right edge would be 960 + 16 + 75 = 1051, past 1024, so it goes left to
    // 960 - 75 = 885. With the cell at y = 600 the bottom would be 935, past 768, so it goes up to
    // 600 - 319 = 281. In the last case neither below nor above fits; the editor then goes left as
    // well, although there is room on the right, and starts at 300 - 319 = -19.
    const Case cases[] = {
        {"room below and right", screen, QRect(100, 100, 16, 16), QPoint(116, 116)},
        {"room below, none right", screen, QRect(960, 100, 16, 16), QPoint(885, 116)},
        {"none below, room right", screen, QRect(100, 600, 16, 16), QPoint(116, 281)},
        {"none below nor right", screen, QRect(960, 600, 16, 16), QPoint(885, 281)},
        {"none below nor above", low, QRect(100, 300, 16, 16), QPoint(25, -19)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CrosspointEditorPosition(c.cell, c.screen, editor), c.at) << c.where;
    // An editor that sticks out is moved by its whole size, not just up to the edge: 1000 - 75 =
    // 925 and 700 - 319 = 381. One that fits stays where it is.
    EXPECT_EQ(KeepEditorOnScreen(QRect(QPoint(1000, 700), editor), screen), QPoint(925, 381));
    EXPECT_EQ(KeepEditorOnScreen(QRect(QPoint(10, 10), editor), screen), QPoint(10, 10));
}

TEST(CrosspointRulesTest, NumpadStepsStopAtTheLevelLimits) {
    // 11.8 + 0.5 would be 12.3 and is held at 12; -59.8 - 0.5 would be -60.3 and is held at -60. A
    // step inside the range is taken in full.
    EXPECT_DOUBLE_EQ(SteppedLevel(11.8, 0.5), 12.0);
    EXPECT_DOUBLE_EQ(SteppedLevel(-59.8, -0.5), -60.0);
    EXPECT_DOUBLE_EQ(SteppedLevel(-6.0, 0.5), -5.5);
}

// ---- the widget, offscreen ----

class ScrollMatrixTest : public ::testing::Test {
  protected:
    ScrollMatrixTest() { shell::testing::application(); }

    // Rows: four microphones, two line inputs; columns: two outputs and a USB output.
    void Build(int extraRows = 0) {
        std::vector<FakeMatrixAdapter::Channel> rows;
        for (int n = 1; n <= 4; ++n)
            rows.push_back({GRP_MIC, n, QStringLiteral("Mic Input %1").arg(n)});
        rows.push_back({GRP_LINE_INPUT, 1, QStringLiteral("Line Input 1")});
        rows.push_back({GRP_LINE_INPUT, 2, QStringLiteral("Line Input 2")});
        // Extra line inputs go on from channel 3, so no channel appears twice. With 18 of them the
        // grid has 6 + 18 = 24 rows.
        for (int n = 0; n < extraRows; ++n)
            rows.push_back({GRP_LINE_INPUT, 3 + n, QStringLiteral("Extra %1").arg(n)});
        // On a second Build the old adapter is destroyed here while the old grid still points to
        // it. That works because a grid lets go of an adapter that is destroyed, as
        // TheGridOutlivesItsAdapter checks.
        adapter_ = std::make_unique<FakeMatrixAdapter>(
            rows,
            std::vector<FakeMatrixAdapter::Channel>{{GRP_OUTPUT, 1, QStringLiteral("Record")},
                                                    {GRP_OUTPUT, 2, QStringLiteral("Line Output")},
                                                    {GRP_USB_OUT, 1, QStringLiteral("USB Out")}});
        grid_ = std::make_unique<TCorvadaScrollMatrix>();
        grid_->resize(400, 400);
        grid_->SetMatrixAdapter(adapter_.get());
        // Connected after the adapter is set, so a selection made while the grid loads would not
        // be in events_. The callback passes the row first; the text puts the column first, to
        // match the adapter's writes.
        grid_->OnSelectionChange = [this](int row, int col) {
            events_ << QStringLiteral("Selected %1 %2").arg(col).arg(row);
        };
        grid_->show();
    }
    QPoint Centre(int col, int row) const { return grid_->CellRect(col, row).center(); }
    void Click(int col, int row) {
        QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, Centre(col, row));
        QCoreApplication::processEvents();
    }
    // The second click of a double click, as Qt delivers it.
    void DoubleClick(int col, int row) {
        const QPointF at = Centre(col, row);
        QMouseEvent press(QEvent::MouseButtonPress, at, grid_->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, grid_->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, {});
        // Qt sends this in place of the second press, so a grid that listened to presses alone
        // would miss every other fast click. The release is sent again after it to leave the
        // button up.
        QMouseEvent twice(QEvent::MouseButtonDblClick, at, grid_->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, {});
        QApplication::sendEvent(grid_.get(), &press);
        QApplication::sendEvent(grid_.get(), &release);
        QApplication::sendEvent(grid_.get(), &twice);
        QApplication::sendEvent(grid_.get(), &release);
        QCoreApplication::processEvents();
    }
    // The numpad modifier is the default because the level steps and the diagonal moves are numpad
    // keys. Space and the arrows are sent with NoModifier.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::KeypadModifier) {
        QTest::keyClick(grid_.get(), key, modifiers);
        QCoreApplication::processEvents();
    }
    QColor Pixel(int col, int row) {
        const QImage image = grid_->grab().toImage();
        const QRect cell = grid_->CellRect(col, row);
        // One pixel in from the corner, because the outermost line belongs to the cell's frame,
        // which is black on the selected cell.
        return image.pixelColor(cell.left() + 1, cell.top() + 1);
    }

    // Declared before the grid so that it is destroyed after it, and the grid has its adapter
    // until the end.
    std::unique_ptr<FakeMatrixAdapter> adapter_;
    std::unique_ptr<TCorvadaScrollMatrix> grid_;
    QStringList events_;
};

TEST_F(ScrollMatrixTest, TheFirstClickSelectsAndTheSecondToggles) {
    Build();
    Click(2, 5);  // line input 1 to the line output
    EXPECT_EQ(events_, QStringList{"Selected 2 5"});
    EXPECT_TRUE(adapter_->writes.isEmpty());
    Click(2, 5);
    // Writes read as column, row, new status: 1 is enabled and 0 is disabled.
    EXPECT_EQ(adapter_->writes, QStringList{"Status 2 5 1"});
    Click(2, 5);
    EXPECT_EQ(adapter_->writes, (QStringList{"Status 2 5 1", "Status 2 5 0"}));

    // A microphone row: Disabled, Gated, Disabled. A double click on a cell not selected
    // is a click that selects and a second that toggles.
    adapter_->writes.clear();
    events_.clear();
    DoubleClick(1, 2);
    EXPECT_EQ(events_, QStringList{"Selected 1 2"});
    // 4 is gated. One double click gives one selection and one write, so its first half must not
    // toggle and its second half must not be lost.
    EXPECT_EQ(adapter_->writes, QStringList{"Status 1 2 4"});
    Click(1, 2);
    EXPECT_EQ(adapter_->writes, (QStringList{"Status 1 2 4", "Status 1 2 0"}));
}

TEST_F(ScrollMatrixTest, CellsAClickLeavesAlone) {
    Build();
    adapter_->status[0][0] = MTRX_ENABLED;  // an enabled microphone cell
    adapter_->status[4][0] = MTRX_GATED;    // a gated line-input cell
    adapter_->status[1][0] = MTRX_TOGGLE;
    adapter_->status[2][0] = MTRX_NONGATED;
    adapter_->status[3][0] = MTRX_PREAEC;
    // Two clicks each, since the first only selects and would write nothing even for a cell that
    // can be toggled.
    for (int row = 1; row <= 5; ++row) {
        Click(1, row);
        Click(1, row);
    }
    EXPECT_TRUE(adapter_->writes.isEmpty()) << adapter_->writes.join(", ").toStdString();
}

TEST_F(ScrollMatrixTest, ALockedOrInvalidCellIsNeitherSelectedNorToggled) {
    Build();
    adapter_->SetLocked(3, 1, true);
    // Row 6, column 2: the second of the two cells tried below.
    adapter_->status[5][1] = MTRX_INVALID;
    // The points hold a column and a row, not pixels.
    for (const QPoint cell : {QPoint(3, 1), QPoint(2, 6)}) {
        Click(cell.x(), cell.y());
        Click(cell.x(), cell.y());
    }
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_TRUE(adapter_->writes.isEmpty());
    // The selection is still the cell the grid started with; refused clicks don't clear it.
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{1, 1}));

    // The cursor follows the cell under the mouse: the locked one forbids, its unlocked neighbour
    // in the same row invites a click.
    QTest::mouseMove(grid_.get(), Centre(3, 1));
    EXPECT_EQ(grid_->cursor().shape(), Qt::ForbiddenCursor);
    QTest::mouseMove(grid_.get(), Centre(2, 1));
    EXPECT_EQ(grid_->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(ScrollMatrixTest, SpaceTogglesTheSelectedCell) {
    Build();
    Click(2, 6);
    Key(Qt::Key_Space, Qt::NoModifier);
    EXPECT_EQ(adapter_->writes, QStringList{"Status 2 6 1"});
}

TEST_F(ScrollMatrixTest, NumpadPlusAndMinusStepTheLevelWithinItsLimits) {
    Build();
    adapter_->status[4][1] = MTRX_ENABLED;
    adapter_->level[4][1] = 11.8;
    adapter_->status[5][1] = MTRX_ENABLED;
    adapter_->level[5][1] = -59.8;
    Click(2, 5);
    Key(Qt::Key_Plus);
    // 11.8 plus the step of 0.5 would be 12.3, so the limit itself is written. The step down from
    // -59.8 ends at -60.0 in the same way.
    EXPECT_EQ(adapter_->writes, QStringList{"Level 2 5 12.0"});
    Click(2, 6);
    Key(Qt::Key_Minus);
    EXPECT_EQ(adapter_->writes, (QStringList{"Level 2 5 12.0", "Level 2 6 -60.0"}));

    // A disabled cell has no level to step.
    adapter_->writes.clear();
    Click(1, 6);
    Key(Qt::Key_Plus);
    Key(Qt::Key_Minus);
    EXPECT_TRUE(adapter_->writes.isEmpty());
}

TEST_F(ScrollMatrixTest, ArrowsSkipLockedCellsAndStopAtTheEdges) {
    Build();
    adapter_->SetLocked(2, 1, true);
    adapter_->SetLocked(3, 1, true);
    // The search passes over columns 2 and 3, runs out of columns and leaves the selection where
    // it was, rather than stopping on a locked cell or going round to another row.
    Key(Qt::Key_Right, Qt::NoModifier);  // from (1, 1): both right neighbours locked
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{1, 1}));
    Key(Qt::Key_Up, Qt::NoModifier);
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{1, 1}));

    // Moves a column and a row at once, which gets past the locked cells of row 1.
    Key(Qt::Key_3);  // numpad 3: down and right
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{2, 2}));
    Key(Qt::Key_Right, Qt::NoModifier);
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{3, 2}));
    // Four steps lead from row 2 to row 6; the other two meet the edge and change nothing.
    for (int step = 0; step < 6; ++step) Key(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{3, 6}));
    // Moving by key takes the hover cell along, so the two don't drift apart.
    EXPECT_EQ(grid_->HoverCell(), (TMatrixCell{3, 6}));
    EXPECT_EQ(events_.last(), QStringLiteral("Selected 3 6"));
}

TEST_F(ScrollMatrixTest, PropertiesKeepTheirLimits) {
    Build();
    // Numbers outside the range are brought to the nearest limit, here from 50 up to 80, and not
    // refused.
    grid_->SetLabelSize(50);
    EXPECT_EQ(grid_->LabelSize(), 80);
    grid_->CellInfo().SetWidth(40);
    EXPECT_EQ(grid_->CellInfo().Width(), 32);
    grid_->CellInfo().SetHeight(2);
    EXPECT_EQ(grid_->CellInfo().Height(), 6);
    grid_->SetToolButtonLabel(QStringLiteral("AB"));
    // A label that is too long is refused whole: the earlier "AB" stays, and the new text is not
    // cut to fit.
    grid_->SetToolButtonLabel(QStringLiteral("ABCD"));
    EXPECT_EQ(grid_->ToolButtonLabel(), QStringLiteral("AB"));
    grid_->SetIncrement(5);
    EXPECT_DOUBLE_EQ(grid_->Increment(), 2.0);
    grid_->SetIncrement(0);
    EXPECT_DOUBLE_EQ(grid_->Increment(), 0.1);
    // Offsets are 0 at the top and negative once scrolled, so a positive one would leave a gap
    // above the first row.
    grid_->SetYOffset(10);
    EXPECT_EQ(grid_->YOffset(), 0);
    grid_->SetDisableShading(0);
    EXPECT_EQ(grid_->DisableShading(), 1);
}

TEST_F(ScrollMatrixTest, TwentyFourRowsInThreeHundredPixelsScrollARowANotch) {
    Build(18);  // 24 rows of 16 pixels
    // Cell area: from y = 96 to the height less the scroll bar's 12.
    grid_->resize(400, 96 + 300 + 12);
    ASSERT_EQ(grid_->CellArea().height(), 300);
    EXPECT_TRUE(grid_->VerticalBar()->isVisible());
    EXPECT_FALSE(grid_->HorizontalBar()->isVisible());
    // The bar covers just the part that doesn't fit: 384 - 300 = 84 pixels.
    EXPECT_EQ(grid_->VerticalBar()->maximum(), 24 * 16 - 300);

    const QPointF at = Centre(1, 3);
    // An angle of 120 is one notch of an ordinary wheel, and the negative sign scrolls towards the
    // last row. One notch moves one row, so the offset becomes -16.
    QWheelEvent down(at, grid_->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_.get(), &down);
    EXPECT_EQ(grid_->YOffset(), -16);
    QWheelEvent up(at, grid_->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, {},
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(grid_.get(), &up);
    EXPECT_EQ(grid_->YOffset(), 0);

    // Six rows fit: no bar, no offset.
    Build();
    EXPECT_FALSE(grid_->VerticalBar()->isVisible());
}

TEST_F(ScrollMatrixTest, CellsArePaintedByStateAndLockedOnesAtHalf) {
    Build();
    // Row 5 has two enabled cells, and only the one in column 3 is locked, so the green of one can
    // be compared with the halved green of the other. Row 6 holds a gated cell (yellow), an
    // untouched one (white) and a non-gated one (black).
    adapter_->status[4][0] = MTRX_ENABLED;
    adapter_->status[4][2] = MTRX_ENABLED;
    adapter_->SetLocked(3, 5, true);
    adapter_->status[5][0] = MTRX_GATED;
    adapter_->status[5][2] = MTRX_NONGATED;
    grid_->update();
    EXPECT_EQ(Pixel(1, 5), QColor(0, 255, 0));
    EXPECT_EQ(Pixel(3, 5), QColor(0, 127, 0));
    EXPECT_EQ(Pixel(1, 6), QColor(255, 255, 0));
    EXPECT_EQ(Pixel(3, 6), QColor(Qt::black));
    EXPECT_EQ(Pixel(2, 6), QColor(Qt::white));
    // The selected cell is framed in black.
    const QImage image = grid_->grab().toImage();
    const QRect selected = grid_->CellRect(1, 1);
    EXPECT_EQ(image.pixelColor(selected.topLeft()), QColor(Qt::black));
}

TEST_F(ScrollMatrixTest, LabelClicksReportTheChannelOfClickableTypes) {
    Build();
    QStringList clicks;
    grid_->OnRowLabelClick = [&](int row, int channel, EGroup group) {
        clicks << QStringLiteral("row %1 %2 %3").arg(row).arg(channel).arg(group);
    };
    grid_->OnColLabelClick = [&](int col, int channel, EGroup group) {
        clicks << QStringLiteral("col %1 %2 %3").arg(col).arg(channel).arg(group);
    };
    const QRect mic3 = grid_->CellRect(1, 3);
    // x = 40 falls in the middle of the 80-pixel row label, and the cell's centre supplies the
    // height. The column label below is hit the same way with the axes exchanged.
    QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, QPoint(40, mic3.center().y()));
    const QRect usb = grid_->CellRect(3, 1);
    QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, QPoint(usb.center().x(), 40));
    // Takes the USB output out of the clickable types, so the same click that was reported a
    // moment ago must now add nothing.
    grid_->SetLabelChannels(kAllChannelTypes & ~ChannelTypeBit(ctUSBOut));
    QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, QPoint(usb.center().x(), 40));
    // Each entry is the index in the grid, the channel and the group's number: 3 for microphones,
    // 28 for the USB output.
    EXPECT_EQ(clicks, (QStringList{"row 3 3 3", "col 3 1 28"}));
}

TEST_F(ScrollMatrixTest, TheLevelEditorOpensForACellWithALevelAndWritesIt) {
    Build();
    adapter_->status[4][1] = MTRX_ENABLED;
    adapter_->level[4][1] = -6.0;
    // A fixed screen keeps the editor's position independent of the display the test runs on.
    grid_->SetEditorScreen([] { return QRect(0, 0, 1024, 768); });
    adapter_->status[5][1] = MTRX_TOGGLE;
    Click(2, 5);
    grid_->ShowCrosspointEditor();
    TfrmCorvadaCrosspointEditor* editor = grid_->CrosspointEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->size(), QSize(75, 319));
    EXPECT_DOUBLE_EQ(editor->SpinEdit()->Value(), -6.0);
    // Filling the editor with the cell's level must not count as an edit, or merely opening it
    // would write to the unit.
    EXPECT_TRUE(adapter_->writes.isEmpty());
    editor->SpinEdit()->SetValue(-3.5);
    EXPECT_EQ(adapter_->writes, QStringList{"Level 2 5 -3.5"});
    // A refused level: the editor shows the cell's own again.
    adapter_->refuseAbove = 0;
    editor->SpinEdit()->SetValue(4.0);
    EXPECT_EQ(adapter_->writes, QStringList{"Level 2 5 -3.5"});
    EXPECT_DOUBLE_EQ(editor->SpinEdit()->Value(), -3.5);
    EXPECT_DOUBLE_EQ(editor->Slider()->Position(), -3.5);
    editor->close();
    QCoreApplication::processEvents();
    // The closed editor is deleted later, and processEvents alone doesn't carry out such deletions
    // here, so they are sent by hand. Only then can the grid's pointer be seen to be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(grid_->CrosspointEditor(), nullptr);

    // An invalid cell has no editor.
    adapter_->status[5][2] = MTRX_NONGATED;
    Click(3, 6);
    grid_->ShowCrosspointEditor();
    EXPECT_EQ(grid_->CrosspointEditor(), nullptr);
}

TEST_F(ScrollMatrixTest, TheLevelEditorsSliderShowsNoRangeBandAndItsKeysMoveTheLevel) {
    Build();
    adapter_->status[4][1] = MTRX_ENABLED;
    adapter_->level[4][1] = -6.0;
    grid_->SetEditorScreen([] { return QRect(0, 0, 1024, 768); });
    Click(2, 5);
    grid_->ShowCrosspointEditor();
    TfrmCorvadaCrosspointEditor* editor = grid_->CrosspointEditor();
    ASSERT_NE(editor, nullptr);
    controls::TbsMinMaxSlider* slider = editor->Slider();
    EXPECT_FALSE(slider->ShowMinMax());
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_Up);
    QTest::keyClick(slider, Qt::Key_Left);
    // Each key moves the level by 0.5 and writes at once: -6.0 goes to -5.5 and -5.0, then back to
    // -5.5. The spin box has to follow the slider.
    EXPECT_EQ(adapter_->writes,
              QStringList({"Level 2 5 -5.5", "Level 2 5 -5.0", "Level 2 5 -5.5"}));
    EXPECT_DOUBLE_EQ(editor->SpinEdit()->Value(), -5.5);
    editor->close();
}

TEST_F(ScrollMatrixTest, CopyAndPasteGoThroughTheSelectedCell) {
    Build();
    adapter_->status[4][0] = MTRX_ENABLED;
    adapter_->level[4][0] = -4.0;
    Click(1, 5);
    // Nothing has been copied yet, so there is nothing to paste.
    EXPECT_FALSE(grid_->CanPasteCell());
    EXPECT_TRUE(grid_->CopyCell());
    Click(2, 6);
    EXPECT_TRUE(grid_->CanPasteCell());
    EXPECT_TRUE(grid_->PasteCell());
    // The status is written before the level, so the cell is already enabled when its level
    // arrives.
    EXPECT_EQ(adapter_->writes, (QStringList{"Status 2 6 1", "Level 2 6 -4.0"}));
    Click(2, 2);  // a microphone row
    // The copied status is enabled, which a click can't give a microphone cell either, so the
    // paste is refused here.
    EXPECT_FALSE(grid_->CanPasteCell());
}

TEST_F(ScrollMatrixTest, VirtualReferencesComeFirstAndCannotBeEdited) {
    Build();
    adapter_->virtuals = 1;  // the USB column stands for one
    grid_->SetShowVirtualChannels(true);
    EXPECT_TRUE(adapter_->ShowVirtual());
    // The USB column is now drawn first but is still number 3. Only its place on the screen
    // changes, and the first ordinary column moves right by one cell of 16 pixels.
    EXPECT_EQ(grid_->HitTest(grid_->CellRect(3, 1).center()).col, 3);
    EXPECT_EQ(grid_->CellRect(3, 1).left(), grid_->CellArea().left());
    EXPECT_EQ(grid_->CellRect(1, 1).left(), grid_->CellArea().left() + 16);
    adapter_->status[4][0] = MTRX_ENABLED;
    // Column 1 is an ordinary output. While virtual channels are shown, the second click, the plus
    // key and the editor leave it alone too.
    Click(1, 5);
    Click(1, 5);
    Key(Qt::Key_Plus);
    grid_->ShowCrosspointEditor();
    EXPECT_TRUE(adapter_->writes.isEmpty());
    EXPECT_EQ(grid_->CrosspointEditor(), nullptr);
}

TEST_F(ScrollMatrixTest, TheToolButtonClicksOnlyWhenShown) {
    Build();
    int clicks = 0;
    grid_->OnToolButtonClick = [&] { ++clicks; };
    // The corner square lies past the 80 pixels of labels on both axes and is 16 wide, as the
    // cells begin at 96; adding 8 gives its middle.
    const QPoint corner(80 + 8, 80 + 8);
    QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks, 0);
    grid_->SetShowToolButton(true);
    QTest::mouseClick(grid_.get(), Qt::LeftButton, {}, corner);
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollMatrixTest, AReloadMovesASelectionThatBecameLockedBackToTheFirstCell) {
    Build();
    Click(2, 3);
    ASSERT_EQ(grid_->SelectedCell(), (TMatrixCell{2, 3}));
    adapter_->SetLocked(2, 3, true);
    // The check is made on the reload: the selected cell is locked by now, so the selection falls
    // back to (1, 1).
    adapter_->NotifyReload();
    EXPECT_EQ(grid_->SelectedCell(), (TMatrixCell{1, 1}));
}

TEST_F(ScrollMatrixTest, TheGridOutlivesItsAdapter) {
    Build();
    adapter_.reset();
    // The grid doesn't own its adapter. It has to forget the pointer when the adapter goes, and
    // then counts no rows.
    EXPECT_EQ(grid_->MatrixAdapter(), nullptr);
    EXPECT_EQ(grid_->RowCount(), 0);
    grid_->grab();  // draws nothing, and does not crash
}

}  // namespace
}  // namespace dialogs::matrix::testing
