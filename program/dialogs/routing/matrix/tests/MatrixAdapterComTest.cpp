/*
 * Checks the adapter between a unit's server-side matrix and the grids that draw it. Each test
 * picks the fitted hardware, opens a fresh adapter, and then compares the adapter's answers with
 * the server's and with the calls a recording grid received. Hardware is set before Open, because
 * the locks are judged on an adapter opened afterwards. Change events arrive later, so tests wait
 * with Until or drain them with RunPendingEvents before they judge which notices came.
 */
#include <gtest/gtest.h>

#include <memory>

#include "program/client/TTANDUBlock.h"
#include "program/dialogs/routing/matrix/tests/MatrixTestSupport.h"

namespace dialogs::matrix::testing {
namespace {

class MatrixAdapterComTest : public MatrixUnitFixture {
  protected:
    // A fresh adapter on the unit, with a recording grid bound to it.
    void Open() {
        // On a second Open within a test this assignment destroys the earlier adapter, so whatever
        // it tells the grid at its end comes before the clear below.
        adapter_ = std::make_unique<TCorvadaMatrixAdapterCom>(presenter_);
        adapter_->AttachGrid(&grid_);
        adapter_->SetTANDUUnit(unit_);
        // Drops what binding and loading told the grid, so a test sees only the calls caused by
        // its own steps.
        grid_.calls.clear();
    }
    // RowLocked and RowFree are not opposites: a row with some locked cells fails both. With the
    // box absent, its locked columns cross each row, so RowFree suits only tests that have the
    // box.
    bool RowLocked(int row) const {
        for (int col = 1; col <= 32; ++col)
            if (!adapter_->IsLocked(col, row)) return false;
        return true;
    }
    bool RowFree(int row) const {
        for (int col = 1; col <= 32; ++col)
            if (adapter_->IsLocked(col, row)) return false;
        return true;
    }
    bool ColumnLocked(int col) const {
        for (int row = 1; row <= 32; ++row)
            if (!adapter_->IsLocked(col, row)) return false;
        return true;
    }

    // Declared before adapter_ and so destroyed after it: the adapter calls its grid while being
    // destroyed, and the grid must still exist then.
    RecordingGrid grid_;
    std::unique_ptr<TCorvadaMatrixAdapterCom> adapter_;
};

TEST_F(MatrixAdapterComTest, ServesTheQ45sMatrixWithItsLabelsAndStates) {
    SetHardware(true, true);
    Open();
    EXPECT_EQ(adapter_->Active(), 2);
    std::int16_t rows = 0;
    std::int16_t cols = 0;
    check(matrix_.get_NumRows(&rows));
    check(matrix_.get_NumCols(&cols));
    EXPECT_EQ(adapter_->RowCount(), rows);
    EXPECT_EQ(adapter_->ColumnCount(), cols);
    const int mic3 = Row(3, GRP_MIC);
    // Stops the test here, since 0 means no such row and the checks below would then say nothing
    // about microphone 3.
    ASSERT_GT(mic3, 0);
    EXPECT_EQ(adapter_->RowGroup(mic3), GRP_MIC);
    EXPECT_EQ(adapter_->RowChannel(mic3), 3);
    EXPECT_EQ(adapter_->RowIndexOf(3, GRP_MIC), mic3);
    platform::UString name;
    check(unit_.get_ChildLookup(GRP_MIC, 3, &name));
    EXPECT_EQ(adapter_->RowLabel(mic3), QString::fromStdU16String(name));
    // The lookup by channel and group must give the same name as the lookup by row index.
    EXPECT_EQ(adapter_->RowLabelOf(3, GRP_MIC), QString::fromStdU16String(name));
    const int out1 = Column(1, GRP_OUTPUT);
    EXPECT_EQ(adapter_->CellStatus(out1, mic3), StatusAt(3, GRP_MIC, 1, GRP_OUTPUT));
    // A channel the matrix lacks has no row.
    EXPECT_EQ(adapter_->RowIndexOf(7, GRP_TELCORX), 0);
}

TEST_F(MatrixAdapterComTest, WithoutTheM4XTheRowsOfMicrophones9To16AreLocked) {
    // The first flag stands for the M4X, the second for the box. Keeping the box leaves its
    // columns unlocked, so the RowFree checks below can pass.
    SetHardware(false, true);
    Open();
    const int first = Row(9, GRP_MIC);
    const int last = Row(16, GRP_MIC);
    ASSERT_GT(first, 0);
    // Keeps the loop below from passing without having checked a single row.
    ASSERT_GT(last, first);
    for (int row = first; row <= last; ++row) EXPECT_TRUE(RowLocked(row)) << row;
    // Microphone 8 is the last one before the locked block, so this catches a block that starts
    // one row early.
    EXPECT_TRUE(RowFree(Row(8, GRP_MIC)));
    EXPECT_TRUE(RowFree(Row(1, GRP_MIC)));

    // With the extension a fresh adapter leaves them free.
    SetHardware(true, true);
    Open();
    for (int row = first; row <= last; ++row) EXPECT_TRUE(RowFree(row)) << row;
}

TEST_F(MatrixAdapterComTest, WithoutTheBoxItsRowsAndColumnsAreLocked) {
    SetHardware(true, false);
    Open();
    for (const EGroup group : {GRP_USB_IN, GRP_HEADSET_IN}) {
        ASSERT_GT(Row(1, group), 0) << group;
        EXPECT_TRUE(RowLocked(Row(1, group))) << group;
    }
    for (const EGroup group : {GRP_USB_OUT, GRP_HEADSET_OUT}) {
        ASSERT_GT(Column(1, group), 0) << group;
        EXPECT_TRUE(ColumnLocked(Column(1, group))) << group;
    }
    // Single cells are tested here, because these rows still cross the locked columns of the box
    // and RowFree would fail on them.
    EXPECT_FALSE(adapter_->IsLocked(Column(1, GRP_OUTPUT), Row(1, GRP_LINE_INPUT)));
    EXPECT_FALSE(adapter_->IsLocked(Column(1, GRP_OUTPUT), Row(1, GRP_MIC)));

    SetHardware(true, true);
    Open();
    EXPECT_TRUE(RowFree(Row(1, GRP_USB_IN)));
    EXPECT_FALSE(adapter_->IsLocked(Column(1, GRP_USB_OUT), Row(1, GRP_MIC)));
}

TEST_F(MatrixAdapterComTest, CopyOfALockedCellFailsAndKeepsTheEarlierCopy) {
    SetHardware(false, true);
    Open();
    const TMatrixCell free{Column(1, GRP_OUTPUT), Row(1, GRP_MIC)};
    // Microphone 12 lies in the block of 9 to 16 that is locked without the M4X.
    const TMatrixCell locked{Column(1, GRP_OUTPUT), Row(12, GRP_MIC)};
    EXPECT_FALSE(adapter_->CanPaste(free));  // nothing copied yet
    ASSERT_TRUE(adapter_->CopyCell(free));
    EXPECT_FALSE(adapter_->CopyCell(locked));
    EXPECT_EQ(adapter_->CopiedCell(), free);
    // One step outside the matrix on either side: column 0, then the row after the last. Neither
    // attempt may replace the earlier copy.
    EXPECT_FALSE(adapter_->CopyCell({0, 1}));
    EXPECT_FALSE(adapter_->CopyCell({1, adapter_->RowCount() + 1}));
    EXPECT_EQ(adapter_->CopiedCell(), free);
}

TEST_F(MatrixAdapterComTest, PasteIsRefusedAcrossMicrophoneRowsAndOntoLockedCells) {
    SetHardware(false, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int out2 = Column(2, GRP_OUTPUT);
    const int line1 = Row(1, GRP_LINE_INPUT);
    const int line2 = Row(2, GRP_LINE_INPUT);
    const int mic1 = Row(1, GRP_MIC);
    const int mic2 = Row(2, GRP_MIC);
    const int mic12 = Row(12, GRP_MIC);

    struct Case {
        const char* what;
        TMatrixCell copied;  // col -1: nothing copied
        TMatrixCell target;
        bool pastes;
    };
    // In the locked case both rows are microphones, so the row rule would allow the paste and only
    // the lock can refuse it.
    const Case cases[] = {
        {"nothing copied", {-1, -1}, {out1, line2}, false},
        {"mic row onto a line-input row", {out1, mic1}, {out2, line2}, false},
        {"line input onto a mic row", {out1, line1}, {out2, mic2}, false},
        {"onto a locked cell", {out1, mic1}, {out2, mic12}, false},
        {"mic onto mic", {out1, mic1}, {out2, mic2}, true},
        {"line input onto line input", {out1, line1}, {out2, line2}, true},
    };
    for (const Case& c : cases) {
        // Without this the copy of the previous case would remain and could decide the current
        // one.
        adapter_->ClearCopiedCell();
        if (c.copied.col > 0) {
            ASSERT_TRUE(adapter_->CopyCell(c.copied)) << c.what;
        }
        EXPECT_EQ(adapter_->CanPaste(c.target), c.pastes) << c.what;
        grid_.calls.clear();
        // Read from the server, not from the adapter, so that the comparison after a refused paste
        // shows whether anything was written to the unit.
        const EMatrixStatus before =
            StatusAt(adapter_->RowChannel(c.target.row), adapter_->RowGroup(c.target.row),
                     adapter_->ColumnChannel(c.target.col), adapter_->ColumnGroup(c.target.col));
        // PasteCell must agree with CanPaste on each case, even when it is called without asking
        // first.
        EXPECT_EQ(adapter_->PasteCell(c.target), c.pastes) << c.what;
        if (!c.pastes) {
            // A refused paste must not cause a repaint either.
            EXPECT_TRUE(grid_.calls.isEmpty()) << c.what;
            EXPECT_EQ(StatusAt(adapter_->RowChannel(c.target.row), adapter_->RowGroup(c.target.row),
                               adapter_->ColumnChannel(c.target.col),
                               adapter_->ColumnGroup(c.target.col)),
                      before)
                << c.what;
        }
    }
}

TEST_F(MatrixAdapterComTest, PastingALineInputCellPutsItsStateThenItsLevel) {
    SetHardware(true, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int out2 = Column(2, GRP_OUTPUT);
    const int line1 = Row(1, GRP_LINE_INPUT);
    const int line2 = Row(2, GRP_LINE_INPUT);
    // Source and target differ in both state and level, enabled at -7.5 against disabled at 0, so
    // a paste that carried only one of the two would show.
    check(matrix_.put_Status(1, GRP_LINE_INPUT, 1, GRP_OUTPUT, MTRX_ENABLED));
    check(matrix_.put_Level(1, GRP_LINE_INPUT, 1, GRP_OUTPUT, -7.5f));
    check(matrix_.put_Status(2, GRP_LINE_INPUT, 2, GRP_OUTPUT, MTRX_DISABLED));
    check(matrix_.put_Level(2, GRP_LINE_INPUT, 2, GRP_OUTPUT, 0.0f));
    // The values were put straight on the server, so the adapter has to read them again before it
    // can copy them.
    adapter_->Reload();
    ASSERT_TRUE(adapter_->CopyCell({out1, line1}));
    EXPECT_EQ(adapter_->CopiedStatus(), MTRX_ENABLED);
    EXPECT_DOUBLE_EQ(adapter_->CopiedLevel(), -7.5);
    // Removes the notices of the reload, so that the exact comparison below holds only what the
    // paste caused.
    grid_.calls.clear();

    ASSERT_TRUE(adapter_->PasteCell({out2, line2}));
    EXPECT_EQ(StatusAt(2, GRP_LINE_INPUT, 2, GRP_OUTPUT), MTRX_ENABLED);
    EXPECT_FLOAT_EQ(LevelAt(2, GRP_LINE_INPUT, 2, GRP_OUTPUT), -7.5f);
    EXPECT_EQ(adapter_->CellStatus(out2, line2), MTRX_ENABLED);
    EXPECT_DOUBLE_EQ(adapter_->CellLevel(out2, line2), -7.5);
    // The level is put last: the server's context is its crosspoint and the grid is
    // told to repaint it; the state's own put repaints nothing.
    std::int16_t channel = 0;
    EGroup group{};
    check(matrix_.get_SrcChannel(&channel));
    check(matrix_.get_SrcGroup(&group));
    EXPECT_EQ(channel, 2);
    EXPECT_EQ(group, GRP_LINE_INPUT);
    EXPECT_EQ(grid_.Notices(), QStringList{QStringLiteral("PaintCell %1 %2").arg(out2).arg(line2)});
    RunPendingEvents();
    // Both echoes were its own.
    EXPECT_EQ(grid_.Notices(), QStringList{QStringLiteral("PaintCell %1 %2").arg(out2).arg(line2)});
}

TEST_F(MatrixAdapterComTest, ItsOwnEchoRefreshesNothingAnotherClientsChangeRefreshesTheCell) {
    SetHardware(true, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int out2 = Column(2, GRP_OUTPUT);
    const int mic2 = Row(2, GRP_MIC);
    const int line1 = Row(1, GRP_LINE_INPUT);

    // A second listener on the matrix tells when the echo has come.
    int echoes = 0;
    client::TTANDUBlock listener;
    // Declared after echoes, so the listener and its connection go first and the lambda never
    // counts into a variable that is gone.
    listener.bindObject(matrix_);
    QObject::connect(&listener, &client::TTANDUBlock::DataChanged, [&](EPropertyOrd) { ++echoes; });
    adapter_->SetCellStatus(out1, mic2, MTRX_GATED);
    EXPECT_EQ(StatusAt(2, GRP_MIC, 1, GRP_OUTPUT), MTRX_GATED);
    EXPECT_EQ(adapter_->CellStatus(out1, mic2), MTRX_GATED);
    // An empty list of notices proves something only once the echo has really arrived.
    ASSERT_TRUE(Until([&] { return echoes > 0; })) << "no echo";
    RunPendingEvents();
    EXPECT_TRUE(grid_.Notices().isEmpty()) << grid_.calls.join(", ").toStdString();

    // Another client changes a crosspoint and announces it.
    ITANDUMatrixProxy other;
    // A second proxy plays the other client. Its put goes past the adapter, which is to learn of
    // the change from the event fired below.
    check(unit_.get_TANDUMatrix(&other));
    check(other.put_Status(1, GRP_LINE_INPUT, 2, GRP_OUTPUT, MTRX_ENABLED));
    check(other.FireDataChanged(PRP_STATUS));
    EXPECT_TRUE(Until([&] { return !grid_.Notices().isEmpty(); })) << "the change was never heard";
    // Lets late events through as well, so the exact comparison also fails on a second,
    // superfluous refresh.
    RunPendingEvents();
    EXPECT_EQ(grid_.Notices(),
              QStringList{QStringLiteral("RefreshCell %1 %2").arg(out2).arg(line1)});
    EXPECT_EQ(adapter_->CellStatus(out2, line1), MTRX_ENABLED);
    // The refresh of one cell must leave the adapter's own earlier change in place.
    EXPECT_EQ(adapter_->CellStatus(out1, mic2), MTRX_GATED);
}

TEST_F(MatrixAdapterComTest, ARefusedLevelKeepsTheOldOneAndLeavesTheAdapterListening) {
    SetHardware(true, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int line1 = Row(1, GRP_LINE_INPUT);
    // Kept to show that the refused value does not stay behind in the adapter.
    const double before = adapter_->CellLevel(out1, line1);
    try {
        // 13 is just above the upper limit of 12, so the server answers with an error, which must
        // reach the caller as a ServerError.
        adapter_->SetCellLevel(out1, line1, 13.0);
        ADD_FAILURE() << "a level of 13 dB was taken";
    } catch (const client::ServerError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("Level must be 12 to -60.0"));
    }
    EXPECT_DOUBLE_EQ(adapter_->CellLevel(out1, line1), before);
    RunPendingEvents();
    EXPECT_TRUE(grid_.Notices().isEmpty());

    // The same cell changed elsewhere is still heard.
    ITANDUMatrixProxy other;
    check(unit_.get_TANDUMatrix(&other));
    // Same cell and same property as the refused write. The adapter ignores its own echoes, and a
    // write that failed must not make it take this foreign change for one of them.
    check(other.put_Level(1, GRP_LINE_INPUT, 1, GRP_OUTPUT, -12.0f));
    check(other.FireDataChanged(PRP_LEVEL));
    EXPECT_TRUE(Until([&] { return !grid_.Notices().isEmpty(); })) << "the change was never heard";
    RunPendingEvents();
    EXPECT_EQ(grid_.Notices(),
              QStringList{QStringLiteral("RefreshCell %1 %2").arg(out1).arg(line1)});
    EXPECT_DOUBLE_EQ(adapter_->CellLevel(out1, line1), -12.0);
}

TEST_F(MatrixAdapterComTest, RenamingMicrophone3ElsewhereChangesOnlyItsRowLabel) {
    SetHardware(true, true);
    Open();
    const int mic3 = Row(3, GRP_MIC);
    // Taken before either microphone is renamed, so the expected list below has to be changed for
    // both of them.
    QStringList rowsBefore;
    QStringList columnsBefore;
    for (int row = 1; row <= adapter_->RowCount(); ++row) rowsBefore << adapter_->RowLabel(row);
    for (int col = 1; col <= adapter_->ColumnCount(); ++col)
        columnsBefore << adapter_->ColumnLabel(col);

    // Another client pastes microphone 5, named "Chair", onto microphone 3: the unit
    // announces the new name of its child.
    ITANDUMicProxy mic5;
    ITANDUMicProxy mic3Object;
    check(unit_.get_TANDUMic(5, &mic5));
    check(unit_.get_TANDUMic(3, &mic3Object));
    check(mic5.put_Name(u"Chair"));
    // Lets the events of the first rename pass, so that they do not mix with those of the paste.
    RunPendingEvents();
    check(mic5.Copy(platform::com::VARIANT_TRUE, platform::com::VARIANT_TRUE));
    check(mic3Object.Paste(platform::com::VARIANT_TRUE));
    // Emptied after the paste but before events are handled again, so the label notice checked
    // below must come from the wait that follows.
    grid_.calls.clear();
    EXPECT_TRUE(Until([&] { return adapter_->RowLabel(mic3) == QStringLiteral("Chair"); }))
        << "the pasted name never arrived";
    RunPendingEvents();

    // Label notices count from 0 while adapter rows count from 1: the label of row 3 is announced
    // as "RefreshLabel 2 row".
    EXPECT_TRUE(grid_.calls.contains(QStringLiteral("RefreshLabel %1 row").arg(mic3 - 1)));
    QStringList rowsAfter = rowsBefore;
    rowsAfter[mic3 - 1] = QStringLiteral("Chair");
    // Microphone 5 carries the new name too, since it was renamed before being copied; each other
    // row must keep its old label.
    rowsAfter[Row(5, GRP_MIC) - 1] = QStringLiteral("Chair");
    for (int row = 1; row <= adapter_->RowCount(); ++row)
        EXPECT_EQ(adapter_->RowLabel(row), rowsAfter[row - 1]) << row;
    for (int col = 1; col <= adapter_->ColumnCount(); ++col)
        EXPECT_EQ(adapter_->ColumnLabel(col), columnsBefore[col - 1]) << col;
}

TEST_F(MatrixAdapterComTest, ClearingTheMatrixReloadsFromItsOwnEvent) {
    SetHardware(true, true);
    Open();
    const int out1 = Column(1, GRP_OUTPUT);
    const int line1 = Row(1, GRP_LINE_INPUT);
    // Gives the clear something to undo, so that the disabled state found at the end cannot simply
    // be the state at the start.
    adapter_->SetCellStatus(out1, line1, MTRX_ENABLED);
    // The echo of this write has to pass before the list is emptied, or it could be mistaken for
    // an effect of the clear.
    RunPendingEvents();
    grid_.calls.clear();
    adapter_->ClearMatrix();
    EXPECT_TRUE(Until([&] { return grid_.Notices().contains(QStringLiteral("ReloadGrid")); }));
    RunPendingEvents();
    // Checked on the server and then in the adapter: the first shows that the clear reached the
    // unit, the second that the reload brought the new state back.
    EXPECT_EQ(StatusAt(1, GRP_LINE_INPUT, 1, GRP_OUTPUT), MTRX_DISABLED);
    EXPECT_EQ(adapter_->CellStatus(out1, line1), MTRX_DISABLED);
    EXPECT_TRUE(grid_.Notices().contains(QStringLiteral("ReloadGrid")));
}

TEST_F(MatrixAdapterComTest, IndicesOutsideTheMatrixTouchNothing) {
    SetHardware(true, true);
    Open();
    // Valid indices run from 1 to 32, so these are the two values just below the range and the one
    // just above it.
    for (const int index : {0, -1, 33}) {
        EXPECT_TRUE(adapter_->RowLabel(index).isEmpty()) << index;
        EXPECT_TRUE(adapter_->ColumnLabel(index).isEmpty()) << index;
        EXPECT_EQ(adapter_->CellStatus(index, 1), MTRX_INVALID) << index;
        EXPECT_EQ(adapter_->CellStatus(1, index), MTRX_INVALID) << index;
        EXPECT_DOUBLE_EQ(adapter_->CellLevel(index, 1), 0.0) << index;
        adapter_->SetLocked(index, 1, true);
        // The lock set on the line above must have been dropped, not stored under some other cell.
        EXPECT_FALSE(adapter_->IsLocked(index, 1)) << index;
        // The bad index is the column here and the row in the next call, and neither write may
        // throw or reach the grid.
        adapter_->SetCellStatus(index, 1, MTRX_ENABLED);
        adapter_->SetCellLevel(1, index, 3.0);
    }
    EXPECT_TRUE(grid_.calls.isEmpty()) << grid_.calls.join(", ").toStdString();
    // Channels and groups beyond the caches are asked of the server each time.
    EXPECT_EQ(adapter_->RowIndexOf(17, GRP_MIC), 0);
    EXPECT_EQ(adapter_->ColumnIndexOf(1, static_cast<EGroup>(40)), 0);
    EXPECT_EQ(adapter_->ChannelCount(static_cast<EGroup>(40)), 0);
    // A write that had slipped through to the server could still come back as an event, so the
    // queue is drained before the last check.
    RunPendingEvents();
    EXPECT_TRUE(grid_.Notices().isEmpty());
}

TEST_F(MatrixAdapterComTest, DestroyingTheAdapterLeavesItsGridsWithoutOne) {
    SetHardware(true, true);
    Open();
    // The grid outlives the adapter here. Open emptied the list, so the single entry expected
    // below is the adapter's farewell and nothing else.
    adapter_.reset();
    EXPECT_EQ(grid_.calls, QStringList{QStringLiteral("AdapterDestroyed")});
}

}  // namespace
}  // namespace dialogs::matrix::testing
