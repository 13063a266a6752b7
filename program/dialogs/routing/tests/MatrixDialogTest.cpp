/*
 * Tests the matrix dialog from the outside: cells are clicked through the grid, and results are
 * read from the grid's adaptor, from the unit and from the recorded boxes and launcher calls.
 * SetHardware precedes Open in the tests that use a form, because the rows and columns depend on
 * what the unit has. Message boxes are answered from a script, so an answer must be queued before
 * the click that asks. Channel dialogs are not opened; the launcher only notes which one was asked
 * for.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <memory>

#include "program/dialogs/routing/TfrmMatrix.h"
#include "program/dialogs/routing/matrix/TCorvadaMatrixAdapterCom.h"
#include "program/dialogs/routing/matrix/TCorvadaScrollMatrix.h"
#include "program/dialogs/routing/matrix/tests/MatrixTestSupport.h"
#include "program/dialogs/shared/tests/RecordingLauncher.h"
#include "program/shell/SettingsFiles.h"
#include "program/testing/GuiTestSupport.h"

namespace dialogs::matrix::testing {
namespace {

class MatrixDialogTest : public MatrixUnitFixture {
  protected:
    // Temporary settings live in a file that outlasts a form, so they are deleted before each test
    // to keep one from starting with what another left.
    MatrixDialogTest() { shell::DeleteTempSettings(); }

    void Open() {
        form_.reset();
        form_ = std::make_unique<TfrmMatrix>(presenter_, launcher_.launcher);
        form_->SetUnit(unit_);
        form_->show();
    }
    TCorvadaScrollMatrix& Grid() const { return *form_->ScrollMatrix(); }
    TCorvadaMatrixAdapterCom& Adaptor() const { return *form_->MatrixAdaptor(); }
    bool PasteOffered() const {
        // The paste action is brought up to date when the menu is about to show. Emitting the
        // signal triggers that without opening a menu, which would wait for input.
        Q_EMIT form_->PopupMenu()->aboutToShow();
        return form_->PasteCellAction()->isEnabled();
    }
    void ClickCell(int col, int row) {
        QTest::mouseClick(&Grid(), Qt::LeftButton, {}, Grid().CellRect(col, row).center());
    }

    dialogs::test::RecordingLauncher launcher_;
    std::unique_ptr<TfrmMatrix> form_;
};

TEST_F(MatrixDialogTest, ClearMatrixAsksAndOnlyYesClears) {
    SetHardware(true, true);
    // Routed before Open, so the form has something to clear and shows it from the start.
    check(matrix_.put_Status(1, GRP_LINE_INPUT, 2, GRP_OUTPUT, MTRX_ENABLED));
    Open();
    const int col = Column(2, GRP_OUTPUT);
    const int row = Row(1, GRP_LINE_INPUT);
    EXPECT_EQ(Adaptor().CellStatus(col, row), MTRX_ENABLED);

    presenter_.scriptAnswer(7);  // No
    form_->findChild<QPushButton*>(QStringLiteral("btnClearMatrix"))->click();
    RunPendingEvents();
    ASSERT_EQ(presenter_.boxes.size(), 1U);
    EXPECT_EQ(presenter_.boxes[0].text, QStringLiteral("Clear Matrix?"));
    EXPECT_EQ(presenter_.boxes[0].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(presenter_.boxes[0].style, shell::BoxStyle::fromFlags(36));
    // After No, both the unit and the grid must still hold the route; checking the grid alone
    // would miss a clear that had not yet come back.
    EXPECT_EQ(StatusAt(1, GRP_LINE_INPUT, 2, GRP_OUTPUT), MTRX_ENABLED);
    EXPECT_EQ(Adaptor().CellStatus(col, row), MTRX_ENABLED);

    presenter_.scriptAnswer(6);  // Yes
    form_->ClearMatrixClicked();
    // The cleared matrix reaches the grid as the unit's event.
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] { return Adaptor().CellStatus(col, row) == MTRX_DISABLED; }, std::chrono::seconds(30)));
    EXPECT_EQ(StatusAt(1, GRP_LINE_INPUT, 2, GRP_OUTPUT), MTRX_DISABLED);
}

TEST_F(MatrixDialogTest, PasteCellIsOfferedOnlyWithACopyAndAFreeSelection) {
    SetHardware(true, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int out2 = Column(2, GRP_OUTPUT);
    const int line1 = Row(1, GRP_LINE_INPUT);
    const int line2 = Row(2, GRP_LINE_INPUT);
    ClickCell(out1, line1);
    EXPECT_FALSE(PasteOffered());  // nothing copied
    ASSERT_TRUE(Grid().CopyCell());
    ClickCell(out2, line2);
    EXPECT_TRUE(PasteOffered());
    // The selected cell locked under it.
    Adaptor().SetLocked(out2, line2, true);
    EXPECT_FALSE(PasteOffered());
}

TEST_F(MatrixDialogTest, TwoClicksOnACrosspointRouteIt) {
    SetHardware(true, true);
    Open();
    const int col = Column(2, GRP_OUTPUT);
    const int row = Row(1, GRP_MIC);
    // The first click only selects the cell; the second, on the selected cell, sets the route. For
    // this microphone the result is the gated state, not plain enabled.
    ClickCell(col, row);
    ClickCell(col, row);
    RunPendingEvents();
    EXPECT_EQ(StatusAt(1, GRP_MIC, 2, GRP_OUTPUT), MTRX_GATED);
    EXPECT_EQ(Adaptor().CellStatus(col, row), MTRX_GATED);
}

TEST_F(MatrixDialogTest, LabelClicksOpenTheChannelDialogsTheUnitHas) {
    // A label click, the hardware it happens on and the launcher call expected. The number in a
    // microphone call is not the clicked channel: 3 asks for 1 and 12 asks for 9, the latter only
    // with `m4x` set.
    struct Case {
        bool isRow;
        EGroup group;
        int channel;
        bool m4x;
        bool box;
        const char* opens;  // empty: nothing
    };
    const Case cases[] = {
        {true, GRP_MIC, 3, false, false, "ShowMicSettings 1"},
        {true, GRP_MIC, 12, false, false, ""},
        {true, GRP_MIC, 12, true, false, "ShowMicSettings 9"},
        {true, GRP_LINE_INPUT, 2, false, false, "ShowInputSettings"},
        {true, GRP_TELCORX, 1, false, false, "ShowTelephoneSettings"},
        {true, GRP_PROC_BLOCK, 1, false, false, "ShowProcessing"},
        {true, GRP_USB_IN, 1, false, false, ""},
        {true, GRP_HEADSET_IN, 1, false, true, "ShowHeadsetUSBBOB"},
        {false, GRP_OUTPUT, 4, false, false, "ShowOutputSettings"},
        {false, GRP_PROC_BLOCK, 2, false, false, "ShowProcessing"},
        {false, GRP_TELCOTX, 1, false, false, "ShowTelephoneSettings"},
        {false, GRP_USB_OUT, 1, false, false, ""},
        {false, GRP_USB_OUT, 1, false, true, "ShowHeadsetUSBBOB"},
        {false, GRP_HEADSET_OUT, 1, false, true, "ShowHeadsetUSBBOB"},
        {false, GRP_VIRTUAL_REF, 1, true, true, ""},
    };
    for (const Case& c : cases) {
        SetHardware(c.m4x, c.box);
        Open();
        // The launcher is shared by all cases, so the previous call has to go before this click is
        // judged.
        launcher_.calls.clear();
        if (c.isRow) {
            Grid().OnRowLabelClick(1, c.channel, c.group);
        } else {
            Grid().OnColLabelClick(1, c.channel, c.group);
        }
        // An empty string stands for no call at all, which is an empty list and not a list holding
        // an empty entry.
        const QStringList expected =
            *c.opens ? QStringList{QString::fromLatin1(c.opens)} : QStringList{};
        EXPECT_EQ(launcher_.calls, expected) << c.group << " " << c.channel;
    }
}

TEST_F(MatrixDialogTest, AClickOnTheLabelBandGoesThroughTheLauncher) {
    SetHardware(true, true);
    Open();
    const QRect mic2 = Grid().CellRect(1, Row(2, GRP_MIC));
    // The height comes from the row of microphone 2, while x = 60 lies in the label band beside
    // the cells. The call carries 1, as for the other low microphones in the table above.
    QTest::mouseClick(&Grid(), Qt::LeftButton, {}, QPoint(60, mic2.center().y()));
    EXPECT_EQ(launcher_.calls, QStringList{"ShowMicSettings 1"});
}

TEST_F(MatrixDialogTest, ReopeningStartsWithNoCopiedCell) {
    SetHardware(true, true);
    Open();
    ClickCell(Column(1, GRP_OUTPUT), Row(1, GRP_LINE_INPUT));
    ASSERT_TRUE(Grid().CopyCell());
    Open();
    EXPECT_EQ(Adaptor().CopiedCell(), (TMatrixCell{-1, -1}));
    // A free cell is selected again, so the missing copy is the only reason left to refuse the
    // paste.
    ClickCell(Column(2, GRP_OUTPUT), Row(2, GRP_LINE_INPUT));
    EXPECT_FALSE(PasteOffered());
}

TEST_F(MatrixDialogTest, ANilUnitOpensNothing) {
    // The empty proxy has to be caught before a dialog is built; the single box is all the user
    // sees.
    ShowMatrix(ITANDUUnitObjProxy(), presenter_, launcher_.launcher);
    ASSERT_EQ(presenter_.boxes.size(), 1U);
    EXPECT_EQ(presenter_.boxes[0].text, QStringLiteral("Unit interface is nil"));
}

}  // namespace
}  // namespace dialogs::matrix::testing
