/*
 * Checks the matrix block against a stubbed parent unit. A test lays out rows and columns for one
 * unit model and has the crosspoint table built from them. It then drives the matrix from two
 * sides: client puts, whose packets the stub collects, and packets handed to HandlePacket as if
 * the unit had sent them. Cells are read back by zero-based row and column, while puts and packets
 * name a channel and a group. Levels are held in hundredths of a dB.
 */
#include <vector>

#include "server/blocks/MatrixTables.h"
#include "server/blocks/TANDUMatrix.h"
#include "server/blocks/tests/BlockFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace blocks_test {
namespace {

// The layouts the three unit models give their matrix, rows then columns.
void LayOut(CCOMTANDUMatrix& matrix, int unitType) {
    // Both lambdas advance this one index, so it goes back to 0 between rows and columns. Without
    // that, the first column of type 13 would ask for slot 24.
    int index = 0;
    auto rows = [&](std::uint32_t group, int first, int last) {
        for (int channel = first; channel <= last; ++channel)
            matrix.AddRow(index++, channel, group);
    };
    auto columns = [&](std::uint32_t group, int first, int last) {
        for (int channel = first; channel <= last; ++channel)
            matrix.AddColumn(index++, channel, group);
    };
    if (unitType == 13) {
        // 16 + 2 + 1 + 1 + 1 + 3 = 24 rows: group 3 on rows 0 to 15, group 7 on 16 and 17, groups
        // 17, 29 and 27 on 18 to 20, and group 5 on 21 to 23. The cell numbers in the tests below
        // rest on this order.
        rows(3, 1, 16), rows(7, 1, 2), rows(17, 1, 1), rows(29, 1, 1), rows(27, 1, 1),
            rows(5, 1, 3);
        index = 0;
        // Columns 0 to 7 are group 2, 8 to 10 are groups 16, 28 and 26, 11 to 13 are group 5, and
        // 14 and 15 are group 20, which makes 16.
        columns(2, 1, 8), columns(16, 1, 1), columns(28, 1, 1), columns(26, 1, 1);
        columns(5, 1, 3), columns(20, 1, 2);
    } else if (unitType == 2) {
        rows(3, 1, 9), rows(7, 1, 2), rows(17, 1, 1), rows(29, 1, 1);
        index = 0;
        columns(2, 1, 3), columns(16, 1, 1), columns(28, 1, 1);
    } else {
        // The size is 13 by 5 as for type 2, but group 0 takes rows 6 to 8, row 10 and column 1,
        // so the two channels of group 2 sit in columns 0 and 2.
        rows(3, 1, 6), rows(0, 1, 3), rows(7, 1, 1), rows(0, 1, 1), rows(17, 1, 1), rows(29, 1, 1);
        index = 0;
        columns(2, 1, 1), columns(0, 1, 1), columns(2, 2, 2), columns(16, 1, 1), columns(28, 1, 1);
    }
    // This has to follow the last row and column, since a matrix with a table turns further ones
    // away.
    matrix.BuildCrosspoints();
}

class MatrixTest : public BlockTest {
  protected:
    ComPtr<ComObject<ParentUnitStub>> unit = make<ParentUnitStub>();
    ComPtr<ComObject<CCOMTANDUMatrix>> matrix = make<CCOMTANDUMatrix>();

    // The matrix is told no type of its own here, so the type goes on the unit before the matrix
    // is attached and laid out.
    void Build(int unitType) {
        unit->unitType = unitType;
        unit->AddChild(matrix.get(), 1, 1);
        LayOut(*matrix, unitType);
    }
    void TearDown() override {
        // A matrix that was never attached, or was already removed, has no parent and is skipped.
        if (matrix->GetParent() != nullptr) unit->RemoveChild(matrix.get());
        BlockTest::TearDown();
    }
    std::shared_ptr<kdp::CKDPBinPacket> PutGetReply(std::vector<std::uint8_t> data) {
        // The reply is addressed with channel 0 and group 11. Its length is that of the data
        // given, so a test can make one that is a byte short.
        return std::shared_ptr<kdp::CKDPBinPacket>(
            kdp::NewKDPPutGetBlock(0, 11, 0, data.data(), data.size(), 384));
    }
    // Argument 0 packs the crosspoint as source channel, source group, destination channel and
    // destination group, one byte each from the top. Argument 1 is the status or level. A new
    // command counts as absolute until that flag is cleared, which turns the value into an amount
    // to add.
    std::shared_ptr<kdp::CKDPBinPacket> Report(std::uint16_t command, std::uint32_t word,
                                               std::int32_t value, bool relative) {
        auto packet = std::shared_ptr<kdp::CKDPBinPacket>(kdp::NewKDPCommand(command, 0));
        packet->SetArg(0, word);
        packet->SetArg(1, static_cast<std::uint32_t>(value));
        if (relative) packet->ClearFlags(kdp::kKdpFlagAbsolute);
        return packet;
    }
};

TEST_F(MatrixTest, ModelTableOfSizesAndDefaults) {
    struct Case {
        int unitType;
        std::int16_t rows, columns;
        int micRows;
    };
    // Type 21 takes the last branch of LayOut. It has 6 mic rows where type 2 has 9, though both
    // tables are 13 by 5.
    for (const Case& c : {Case{13, 24, 16, 16}, Case{2, 13, 5, 9}, Case{21, 13, 5, 6}}) {
        auto unitOf = make<ParentUnitStub>();
        unitOf->unitType = c.unitType;
        auto built = make<CCOMTANDUMatrix>();
        unitOf->AddChild(built.get(), 1, 1);
        LayOut(*built, c.unitType);
        std::int16_t rows = 0;
        std::int16_t columns = 0;
        ASSERT_EQ(built->get_NumRows(&rows), S_OK);
        ASSERT_EQ(built->get_NumCols(&columns), S_OK);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(columns, c.columns);
        EXPECT_EQ(built->MicRowCount(), c.micRows);
        EXPECT_TRUE(built->IsDataValid()) << c.unitType;
        const auto packet = built->BuildPutGetPacket();
        ASSERT_TRUE(packet);
        std::vector<std::uint8_t> expected(c.unitType == 13 ? kMatrixCrosspointsSize
                                                            : kMatrixMapSize);
        if (c.unitType == 13) {
            InitMatrixCrosspoints(expected.data());  // every level 0: the same on the wire
        } else {
            // Golden map: rows 0-8 "1 1 6 1 1", row 9 all 1 (Nimbra 0 first), row 10
            // "1 0 1 1 1", rows 11 and 12 prohibit the telephone and USB crosspoints.
            for (int row = 0; row < 13; ++row)
                for (int column = 0; column < 5; ++column) expected[row * 5 + column] = 1;
            // Cells lie at row * 5 + column, so 45 is row 9, column 0; 51 is row 10, column 1; 58
            // is row 11, column 3; and 64 is row 12, column 4. Status 6 marks a prohibited
            // crosspoint.
            for (int row = 0; row <= 8; ++row) expected[row * 5 + 2] = 6;
            if (c.unitType == 21) expected[45] = 0;
            expected[51] = 0;
            expected[58] = 6;
            expected[64] = 6;
        }
        EXPECT_EQ(std::vector<std::uint8_t>(packet->GetData(),
                                            packet->GetData() + packet->GetDataLength()),
                  expected)
            << c.unitType;
        // The matrix leaves its unit before both go out of scope at the end of the pass.
        unitOf->RemoveChild(built.get());
    }
    // Spot checks of the Q45 table: gated mics, enabled line inputs, prohibited rows.
    Build(13);
    EXPECT_EQ(matrix->CellStatus(0, 0), 4);
    EXPECT_EQ(matrix->CellStatus(12, 1), 4);
    EXPECT_EQ(matrix->CellStatus(12, 0), 0);
    EXPECT_EQ(matrix->CellStatus(17, 1), 1);
    EXPECT_EQ(matrix->CellStatus(18, 8), 6);
    // Row 23 and column 13 are both channel 3 of group 5, so this crosspoint would feed a channel
    // to itself.
    EXPECT_EQ(matrix->CellStatus(23, 13), 6);
    // No row or column joins once the table is there, nor beyond 32 or on a taken slot.
    EXPECT_EQ(matrix->AddRow(30, 1, 3), -1);
    // A matrix without a table is needed here, as the built one refuses rows whatever their slot.
    auto fresh = make<CCOMTANDUMatrix>();
    EXPECT_EQ(fresh->AddRow(32, 1, 3), -1);
    EXPECT_EQ(fresh->AddRow(0, 1, 3), 1);
    EXPECT_EQ(fresh->AddRow(0, 2, 3), -1);
}

TEST_F(MatrixTest, LevelPutSendsHundredthsAndRefusesBeyondItsRange) {
    Build(13);
    // GRP_I leads to a mic row: the packet carries group 3 and the level lands in cell (0, 0).
    ASSERT_EQ(matrix->put_Level(1, GRP_I, 1, GRP_O, -60.0f), S_OK);
    EXPECT_EQ(matrix->CellLevel(0, 0), -6000);
    ASSERT_EQ(unit->sent.size(), 1u);
    EXPECT_EQ(unit->sent[0].packet->GetCommand(), kdp::cmd::MTRXLVL);
    const auto& frame = unit->sent[0].frame;
    // The frame ends with channel and group of the source, channel and group of the destination,
    // then the level as a 32-bit big-endian number: -6000 is 0xFFFFE890.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.end() - 8, frame.end()),
              (std::vector<std::uint8_t>{1, 3, 1, 2, 0xFF, 0xFF, 0xE8, 0x90}));
    EXPECT_NE(matrix->put_Level(1, GRP_I, 1, GRP_O, -60.5f), S_OK);
    EXPECT_EQ(LastErrorText(), "Level must be 12 to -60.0");
    EXPECT_NE(matrix->put_ContextLevel(12.5f), S_OK);
    EXPECT_EQ(LastErrorText(), "Level must be 12.0 to -60.0.");
    // Still the packet of the first put: neither member sends a level it refuses.
    EXPECT_EQ(unit->sent.size(), 1u);
    // The same level again sends nothing.
    ASSERT_EQ(matrix->put_ContextLevel(-60.0f), S_OK);
    EXPECT_EQ(unit->sent.size(), 1u);
}

TEST_F(MatrixTest, RelativeLevelReportsAddAndClampAt65) {
    Build(13);
    ASSERT_EQ(matrix->put_Level(2, GRP_M, 1, GRP_O, -3.0f), S_OK);
    const std::uint32_t word = (2u << 24) | (3u << 16) | (1u << 8) | 2u;
    // -300 held plus -500 gives -800. The next report would give -7800 and stops at -6500, which
    // is lower than the -60 dB a client may put.
    EXPECT_TRUE(matrix->HandlePacket(Report(kdp::cmd::MTRXLVL, word, -500, true)));
    EXPECT_EQ(matrix->CellLevel(1, 0), -800);
    matrix->HandlePacket(Report(kdp::cmd::MTRXLVL, word, -7000, true));
    EXPECT_EQ(matrix->CellLevel(1, 0), -6500);
    matrix->HandlePacket(Report(kdp::cmd::MTRXLVL, word, 250, false));  // absolute
    EXPECT_EQ(matrix->CellLevel(1, 0), 250);
}

TEST_F(MatrixTest, ShortAndInvalidRepliesReportAndReplaceNothing) {
    Build(13);
    // The stream is compared again after the second bad reply, to show that neither of them
    // changed the table.
    const auto before = matrix->StreamOf(CTANDUBaseObj::kDocumentMode);
    // This is one byte short of 24 * 16 * 3 = 1152. The packet still counts as handled; the
    // failure shows in the unit's error list and in the quality.
    EXPECT_TRUE(matrix->HandlePacket(PutGetReply(std::vector<std::uint8_t>(1151, 0))));
    ASSERT_EQ(unit->asyncErrors.size(), 1u);
    EXPECT_EQ(unit->asyncErrors[0], "-110 Group:X Matrix Truncated!");
    EXPECT_EQ(matrix->OwnQuality(), QUALITY_CURRENT_ERROR);

    // Full length but a prohibited cell enabled: reported, nothing replaced.
    std::vector<std::uint8_t> table(kMatrixCrosspointsSize);
    InitMatrixCrosspoints(table.data());
    // A cell takes three bytes, the status and then the level, and a row has 16 cells. Row 18,
    // column 8 therefore starts at byte (18 * 16 + 8) * 3 = 888.
    table[(18 * 16 + 8) * 3] = 1;
    matrix->HandlePacket(PutGetReply(table));
    ASSERT_EQ(unit->asyncErrors.size(), 2u);
    EXPECT_EQ(unit->asyncErrors[1], "-110 Group:X Invalid Matrix Object");
    EXPECT_EQ(matrix->StreamOf(CTANDUBaseObj::kDocumentMode), before);

    // A valid one with a level in network order is taken.
    InitMatrixCrosspoints(table.data());
    table[2 * 3 + 1] = 0xFF;  // row 0, column 2: -2.00 dB, big-endian
    table[2 * 3 + 2] = 0x38;
    auto events = record(matrix.get());
    matrix->HandlePacket(PutGetReply(table));
    EXPECT_EQ(matrix->CellLevel(0, 2), -200);
    // A whole table raises a single PRP_ALL and not an event for each cell.
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_ALL});
    EXPECT_EQ(unit->asyncErrors.size(), 2u);
}

TEST_F(MatrixTest, ProhibitedAndMissingCrosspointsAreNeverSet) {
    Build(13);
    // Telephone receive to telephone transmit.
    ASSERT_EQ(matrix->put_SrcGroup(static_cast<EGroup>(17)), S_OK);
    ASSERT_EQ(matrix->put_SrcChannel(1), S_OK);
    ASSERT_EQ(matrix->put_DestGroup(static_cast<EGroup>(16)), S_OK);
    ASSERT_EQ(matrix->put_DestChannel(1), S_OK);
    // The four puts above select the context crosspoint, which is row 18, column 8.
    EXPECT_NE(matrix->put_ContextStatus(MTRX_ENABLED), S_OK);
    EXPECT_EQ(LastErrorText(), "Prohibited crosspoints may not be set.");
    // On the same crosspoint this put answers S_OK where the context put fails. The return value
    // does not say that nothing changed; the status and the empty sent list do.
    EXPECT_EQ(
        matrix->put_Status(1, static_cast<EGroup>(17), 1, static_cast<EGroup>(16), MTRX_ENABLED),
        S_OK);
    EXPECT_EQ(matrix->CellStatus(18, 8), 6);
    EXPECT_TRUE(unit->sent.empty());

    // The context is still the prohibited crosspoint, yet the text is about the range, so the
    // range is checked first.
    EXPECT_NE(matrix->put_ContextStatus(static_cast<EMatrixStatus>(6)), S_OK);
    EXPECT_EQ(LastErrorText(), "Status must be between Disabled and PreAEC inclusive.");
    EXPECT_NE(matrix->put_Status(1, GRP_M, 1, GRP_O, static_cast<EMatrixStatus>(6)), S_OK);
    // The Q45's mic rows hold 0 or 4 only: 3 would leave the table failing its check.
    EXPECT_NE(matrix->put_Status(1, GRP_M, 1, GRP_O, MTRX_NONGATED), S_OK);
    EXPECT_EQ(matrix->CellStatus(0, 0), 4);
    EXPECT_TRUE(matrix->IsDataValid());
    // A toggle on a gated mic crosspoint turns it off, and on again to gated.
    ASSERT_EQ(matrix->put_Status(1, GRP_M, 1, GRP_O, MTRX_TOGGLE), S_OK);
    EXPECT_EQ(matrix->CellStatus(0, 0), 0);
    ASSERT_EQ(matrix->put_Status(1, GRP_M, 1, GRP_O, MTRX_TOGGLE), S_OK);
    EXPECT_EQ(matrix->CellStatus(0, 0), 4);
    ASSERT_EQ(unit->sent.size(), 2u);
    // The packet carries the status the toggle came to, 4, and not the toggle itself. Two packets
    // in all also means that the refused puts above sent nothing.
    EXPECT_EQ(unit->sent[1].packet->GetArg(1), 4u);

    // No line input 3: refused, row 0 untouched; a report for it is ignored.
    EXPECT_NE(matrix->put_Status(3, GRP_L, 1, GRP_O, MTRX_DISABLED), S_OK);
    EXPECT_EQ(LastErrorText(), "Object not Found!");
    matrix->HandlePacket(
        Report(kdp::cmd::MTRX, (3u << 24) | (7u << 16) | (1u << 8) | 2u, 0, false));
    EXPECT_EQ(matrix->CellStatus(0, 0), 4);
    std::int16_t index = 0;
    // A missing row is a successful answer of -1, so a caller has to test the index before using
    // it.
    ASSERT_EQ(matrix->get_GetRowIndex(3, GRP_L, &index), S_OK);
    EXPECT_EQ(index, -1);

    // An MTRX report of 2 on a disabled line-input cell enables it.
    EXPECT_EQ(matrix->CellStatus(16, 1), 0);
    // The word names channel 1 of group 7 and channel 2 of group 2, which is row 16, column 1. The
    // 2 itself is not stored, as line rows hold 0 or 1.
    matrix->HandlePacket(
        Report(kdp::cmd::MTRX, (1u << 24) | (7u << 16) | (2u << 8) | 2u, 2, false));
    EXPECT_EQ(matrix->CellStatus(16, 1), 1);
}

// A report that would leave a crosspoint failing the model's table check is ignored, as
// a put of it is refused: the table stays one the unit and a document take back.
TEST_F(MatrixTest, ReportsTheTableCheckRefusesAreIgnored) {
    Build(13);
    auto events = record(matrix.get());
    const std::uint32_t mic1ToOut1 = (1u << 24) | (3u << 16) | (1u << 8) | 2u;
    const std::uint32_t line1ToOut1 = (1u << 24) | (7u << 16) | (1u << 8) | 2u;
    const auto before = matrix->StreamOf(CTANDUBaseObj::kDocumentMode);
    matrix->HandlePacket(Report(kdp::cmd::MTRX, mic1ToOut1, 3, false));         // mic rows: 0 or 4
    matrix->HandlePacket(Report(kdp::cmd::MTRX, mic1ToOut1, 9, false));         // no such status
    matrix->HandlePacket(Report(kdp::cmd::MTRX, line1ToOut1, 4, false));        // line rows: 0 or 1
    matrix->HandlePacket(Report(kdp::cmd::MTRXLVL, mic1ToOut1, -7000, false));  // -70 dB
    matrix->HandlePacket(Report(kdp::cmd::MTRXLVL, mic1ToOut1, 2000, false));   // +20 dB
    EXPECT_EQ(matrix->StreamOf(CTANDUBaseObj::kDocumentMode), before);
    EXPECT_TRUE(matrix->IsDataValid());
    EXPECT_TRUE(events->Data().empty());
    EXPECT_FALSE(matrix->OwnDirty());
    // A valid status for the same cell is stored, so the mic reports above were left out for their
    // values and not for their address.
    matrix->HandlePacket(Report(kdp::cmd::MTRX, mic1ToOut1, 0, false));
    EXPECT_EQ(matrix->CellStatus(0, 0), 0);

    // The Q47's map holds a status of 0 or 1 where a crosspoint exists.
    unit->RemoveChild(matrix.get());
    matrix = make<CCOMTANDUMatrix>();
    Build(2);
    const auto map = matrix->StreamOf(CTANDUBaseObj::kDocumentMode);
    // Status 4 is what a mic row of type 13 holds, but this model's map does not take it.
    matrix->HandlePacket(Report(kdp::cmd::MTRX, mic1ToOut1, 4, false));
    EXPECT_EQ(matrix->StreamOf(CTANDUBaseObj::kDocumentMode), map);
    EXPECT_TRUE(matrix->IsDataValid());
}

TEST_F(MatrixTest, WithoutATableMembersSayThereIsNoParentUnit) {
    std::vector<std::int16_t> row;
    EXPECT_NE(matrix->get_StatusRow(0, &row), S_OK);
    EXPECT_EQ(LastErrorText(), "Matrix does not have a parent unit.");
    // The matrix has no parent here either, but the text is about the pointer, so the argument is
    // checked first.
    EXPECT_NE(matrix->get_MatrixArray(nullptr), S_OK);
    EXPECT_EQ(LastErrorText(), "Matrix Array Pointer is invalid.");
    float level = 0;
    EXPECT_NE(matrix->get_Level1D(1, GRP_M, &level), S_OK);
    EXPECT_EQ(LastErrorText(), "Invalid Object");
    Build(2);
    ASSERT_EQ(matrix->get_StatusRow(11, &row), S_OK);
    // Row 11 is group 17 and column 3 is group 16, the same pair that is prohibited on type 13.
    EXPECT_EQ(row, (std::vector<std::int16_t>{1, 1, 1, 6, 1}));
    EXPECT_NE(matrix->get_StatusRow(13, &row), S_OK);
    EXPECT_EQ(LastErrorText(), "Row is out of range.");
}

TEST_F(MatrixTest, LabelsAndChannelEventsGoThroughTheUnit) {
    Build(13);
    SMatrixLabels labels;
    // This old label lies past the 16 columns and has to come back empty, so the call clears the
    // slots it does not fill.
    labels.ColLabel[20] = platform::decodeCp1252("old");
    ASSERT_EQ(matrix->get_MatrixLabels(&labels), S_OK);
    // Row 23 is channel 3 of group 5 and column 15 is channel 2 of group 20, so these labels read
    // group/channel.
    EXPECT_EQ(labels.RowLabel[23], platform::decodeCp1252("5/3"));
    EXPECT_EQ(labels.ColLabel[15], platform::decodeCp1252("20/2"));
    EXPECT_TRUE(labels.ColLabel[16].empty());
    EXPECT_TRUE(labels.ColLabel[20].empty());
    EXPECT_TRUE(labels.RowLabel[24].empty());
    platform::UString name;
    ASSERT_EQ(matrix->get_GetRowName(21, &name), S_OK);
    EXPECT_EQ(name, platform::decodeCp1252("A"));

    ASSERT_EQ(matrix->put_Level1D(2, GRP_M, 20.0f), S_OK);
    // A one-dimensional level is the gain of a source, which the unit receives under channel and
    // group. Its range of -65 to 20 is wider than the -60 to 12 of a crosspoint.
    EXPECT_EQ((unit->gains[{2, 3}]), 20.0f);
    EXPECT_NE(matrix->put_Level1D(2, GRP_M, 20.5f), S_OK);
    EXPECT_EQ(LastErrorText(), "Level must be -65.0 to 20.0");

    auto events = record(matrix.get());
    // The event names the property alone. The source channel moves to 4 with it, so a listener can
    // read which level changed.
    matrix->FireLevel1DChanged(4, 3);
    EXPECT_EQ(events->Data(), std::vector<EPropertyOrd>{PRP_LEVEL});
    std::int16_t channel = 0;
    ASSERT_EQ(matrix->get_SrcChannel(&channel), S_OK);
    EXPECT_EQ(channel, 4);
    EXPECT_EQ(unit->Notices("property"), std::vector<std::string>{"property 11 4 46"});
    matrix->FireChannelMeterChanged(2, 3, MT_INPUT, -20.5f);
    ASSERT_EQ(events->Meters().size(), 1u);
    EXPECT_EQ(events->Meters()[0].second, -20.5f);
}

}  // namespace
}  // namespace blocks_test
