/*
 * Runs TableCursor against real table files in a temporary folder: browsing, locating, editing,
 * ranges, column limits, and the renaming of rows whose key is already taken. The fixture stores
 * four device rows and opens a cursor on them, and the expected positions and counts build on
 * those rows. Limits and keys are checked when a row is posted; a failure arrives as a
 * DatabaseError whose isKeyViolation tells a taken key from a refused value. That difference
 * decides whether the rename handler is called. The last test checks the same behaviour on the
 * cursors that TdmMain hands out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/data/DuplicateRename.h"
#include "program/data/ExternalDeviceSchemas.h"
#include "program/data/TableCheck.h"
#include "program/data/TableCursor.h"
#include "program/data/TdmMain.h"
#include "program/data/tests/DataTestSupport.h"

namespace {

using data::DatabaseError;
using data::FieldValue;
using data::TableCursor;
using data::testing::DeviceRows;
using data::testing::TempFolder;
using data::testing::WriteTable;

// The rows are deliberately out of key order, two differ in their make alone, and one has no make,
// so sorting, locating and key checks each have something to work on.
constexpr char kDevices[] = R"(INSERT INTO "External Devices" ("Type", "Make", "Name") VALUES
    (1, 'Halvik', 'VC-200'), (5, 'Korrin', 'B3'), (1, 'Arden', 'VC-200'), (4, NULL, 'PA-60'))";

class TableCursorTest : public ::testing::Test {
  protected:
    TableCursorTest()
        : file_(WriteTable(folder_.path(), data::ExternalDevicesSchema(), kDevices)),
          cursor_(data::ExternalDevicesSchema(), file_) {
        cursor_.open();
    }

    // Walks from the first row to the end and leaves the cursor there, so a test must locate or
    // set a row before it relies on the current one. A NULL make reads as empty text, which gives
    // "4  PA-60" its two spaces.
    std::vector<std::string> Names(TableCursor& cursor) {
        std::vector<std::string> names;
        for (cursor.first(); !cursor.eof(); cursor.next()) {
            names.push_back(cursor.field("Type").asText() + " " + cursor.field("Make").asText() +
                            " " + cursor.field("Name").asText());
        }
        return names;
    }

    // The order of these members matters: the file is written into the folder, and the cursor is
    // built on the file.
    TempFolder folder_;
    std::filesystem::path file_;
    TableCursor cursor_;
};

TEST_F(TableCursorTest, BrowsesInKeyOrderAndLocates) {
    // A missing make sorts as an empty one.
    EXPECT_EQ(Names(cursor_), (std::vector<std::string>{"1 Arden VC-200", "1 Halvik VC-200",
                                                        "4  PA-60", "5 Korrin B3"}));
    EXPECT_EQ(cursor_.recordCount(), 4);
    EXPECT_TRUE(cursor_.eof());
    // Stepping past the last row sets eof but keeps the record number at 4, not 5.
    EXPECT_EQ(cursor_.recNo(), 4);

    ASSERT_TRUE(cursor_.locate({{"type", 1}, {"NAME", "VC-200"}}));
    EXPECT_EQ(cursor_.field("Make").asText(), "Arden");  // the first in cursor order
    EXPECT_FALSE(cursor_.eof());
    // An empty make finds the row whose make is NULL.
    ASSERT_TRUE(cursor_.locate({{"Type", 4}, {"Make", ""}, {"Name", "PA-60"}}));
    EXPECT_EQ(cursor_.recNo(), 3);
    // Column names match in any case, as "type" and "NAME" did above, but values must match
    // exactly.
    EXPECT_FALSE(cursor_.locate({{"Type", 4}, {"Name", "pa-60"}}));
    EXPECT_EQ(cursor_.recNo(), 3);  // stays

    cursor_.setRecNo(2);
    EXPECT_EQ(cursor_.field("Make").asText(), "Halvik");
    EXPECT_THROW(cursor_.field("Model"), DatabaseError);
}

TEST_F(TableCursorTest, AppendsWithDefaultsEditsCancelsAndDeletes) {
    cursor_.append();
    EXPECT_EQ(cursor_.state(), TableCursor::State::Insert);
    // The defaults are filled in by append itself, before any field is set. A column without one,
    // such as Make, starts as null.
    EXPECT_EQ(cursor_.field("F1 Frequency"), FieldValue(20));
    EXPECT_EQ(cursor_.field("F2 Bandwidth"), FieldValue(0.05));
    EXPECT_EQ(cursor_.field("Phantom Power"), FieldValue(false));
    EXPECT_TRUE(cursor_.field("Make").isNull());
    cursor_.setField("Type", 2);
    cursor_.setField("Make", "Pelwyn");
    cursor_.setField("Name", "Audio Link");
    cursor_.post();
    EXPECT_EQ(cursor_.state(), TableCursor::State::Browse);
    EXPECT_EQ(cursor_.field("Name").asText(), "Audio Link");  // on the posted row
    // The posted row takes its place in key order: type 2 comes after the two rows of type 1, so
    // it is the third.
    EXPECT_EQ(cursor_.recNo(), 3);
    EXPECT_EQ(cursor_.recordCount(), 5);

    cursor_.edit();
    cursor_.setField("Input Gain", 6);
    cursor_.cancel();
    EXPECT_EQ(cursor_.field("Input Gain"), FieldValue(0));

    cursor_.edit();
    cursor_.setField("Input Gain", 6);
    cursor_.next();  // leaving the row posts it
    // The move has left the cursor on another row, so the edited one has to be found again before
    // its value is read.
    cursor_.locate({{"Name", "Audio Link"}});
    EXPECT_EQ(cursor_.field("Input Gain"), FieldValue(6));

    cursor_.deleteRecord();
    EXPECT_EQ(cursor_.recordCount(), 4);
    EXPECT_EQ(cursor_.field("Name").asText(), "PA-60");  // the row after it
    // After the delete the cursor is only browsing; a field can be set only after edit or append.
    EXPECT_THROW(cursor_.setField("Name", "x"), DatabaseError);
}

TEST_F(TableCursorTest, TwoCursorsOnOneFileSeeEachOtherAfterRefresh) {
    TableCursor other(data::ExternalDevicesSchema(), file_);
    other.open();
    other.append();
    other.setField("Type", 2);
    other.setField("Name", "Audio Link");
    other.post();

    // Each cursor keeps its own row list, so a row posted through another one can be neither
    // counted nor located until refresh reads the file again.
    EXPECT_EQ(cursor_.recordCount(), 4);  // its row list was read before the post
    EXPECT_FALSE(cursor_.locate({{"Name", "Audio Link"}}));
    cursor_.refresh();
    EXPECT_EQ(cursor_.recordCount(), 5);
    EXPECT_TRUE(cursor_.locate({{"Name", "Audio Link"}}));
}

TEST_F(TableCursorTest, ARangeShowsOneTypeAndPresetsNewRows) {
    cursor_.setRange("Type", 1);
    EXPECT_EQ(Names(cursor_), (std::vector<std::string>{"1 Arden VC-200", "1 Halvik VC-200"}));
    // Within a range, append presets the range's column. Type is never set here, yet the row is
    // stored with 1 and stays visible.
    cursor_.append();
    cursor_.setField("Name", "VC-900");
    cursor_.post();
    EXPECT_EQ(cursor_.field("Type"), FieldValue(1));
    // The B3 row is in the table, but with type 5 it lies outside the range, and locate does not
    // look there.
    EXPECT_FALSE(cursor_.locate({{"Name", "B3"}}));
    cursor_.cancelRange();
    EXPECT_EQ(cursor_.recordCount(), 5);
}

// The limits of both device tables hold in the file itself.
TEST_F(TableCursorTest, ColumnLimitsRefuseARowAndKeepTheEdit) {
    struct Case {
        const data::TableSchema& schema;
        const char* column;
        FieldValue value;
        bool accepted;
    };
    const auto& pro = data::ProExternalDevicesSchema();
    const auto& ext = data::ExternalDevicesSchema();
    // Many values sit on a limit or just past it: Input Gain takes 18 but refuses 19 and -15. It
    // also refuses 1.5 and "abc", so the kind of value counts too. Name lengths are counted in
    // characters, not bytes, or the 32-character name with umlauts would fail. Similar columns can
    // differ: F1 Frequency takes 0, F2 Frequency does not.
    const Case cases[] = {
        {ext, "Type", 65535, true},
        {ext, "Type", 65536, false},
        {ext, "Type", -1, false},
        {ext, "Type", FieldValue(), false},
        {ext, "Name", "", false},
        {ext, "Name", FieldValue(), false},
        {ext, "Name", std::string(32, 'n'), true},
        {ext, "Name", std::string(33, 'n'), false},
        {ext, "Name", "Ünïcödé Ämplifïer Ünïcödé Ämplif", true},  // 32 characters
        {ext, "Make", std::string(33, 'm'), false},
        {ext, "Input Gain", 18, true},
        {ext, "Input Gain", 19, false},
        {ext, "Input Gain", -15, false},
        {ext, "Input Gain", 1.5, false},
        {ext, "Input Gain", "abc", false},
        {ext, "Input PEQ Hi", 13, false},
        {ext, "Input PEQ Med", -12, true},
        {ext, "Input PEQ Low", -13, false},
        {ext, "Output Gain", -14, true},
        {ext, "Output Gain", 19, false},
        {ext, "Output PEQ Hi", -13, false},
        {ext, "Output PEQ Med", 13, false},
        {ext, "Output PEQ Low", 12, true},
        {ext, "Coarse Gain", 57, false},
        {ext, "Coarse Gain", -1, false},
        {ext, "Fine Gain", 17.5, true},
        {ext, "Fine Gain", 18.5, false},
        {ext, "F1 Frequency", 0, true},
        {ext, "F2 Frequency", 0, false},
        {ext, "F3 Frequency", 15001, false},
        {ext, "F1 Gain", -19, false},
        {ext, "F2 Bandwidth", 0.04, false},
        {ext, "F3 Bandwidth", 5.0, true},
        {ext, "Phantom Power", 2, false},
        {ext, "Default", true, true},
        {pro, "ped_input_gain", -65, true},
        {pro, "ped_input_gain", -66, false},
        {pro, "ped_output_gain", 21, false},
        {pro, "ped_eq_low", -13, false},
        {pro, "ped_eq_mid", 12, true},
        {pro, "ped_eq_high", 13, false},
        {pro, "ped_coarse_gain", 56, true},
        {pro, "ped_coarse_gain", 57, false},
        {pro, "ped_ptt_threshold", 1, false},
        {pro, "ped_ptt_threshold", -101, false},
        {pro, "ped_f2_type", 11, true},
        {pro, "ped_f3_type", -1, false},
        {pro, "ped_f1_frequency", 20000.5, false},
        {pro, "ped_f1_bandwidth", 5.5, false},
        {pro, "ped_f2_bandwidth", 0.05, true},
        {pro, "ped_f1_gain", 18.5, false},
        {pro, "ped_ptt_threshold", -100, true},
        {pro, "ped_f1_type", 12, false},
        {pro, "ped_f2_frequency", 19.5, false},
        {pro, "ped_f3_gain", 18.0, true},
        {pro, "ped_f3_gain", -15.5, false},
        {pro, "ped_stereo_mode", FieldValue(), true},
    };
    // The fixture writes only the other device table, so this one is added here, without rows.
    WriteTable(folder_.path(), pro, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.schema.name() << " " << c.column << " " << c.value.asText());
        TableCursor cursor(c.schema, data::TableFile(folder_.path(), c.schema.name()));
        cursor.open();
        // Accepted rows stay in the file for the cases that follow, so the count is compared with
        // this one and not with a fixed number.
        const int before = cursor.recordCount();
        cursor.append();
        cursor.setField(c.schema.columns()[0].name, 3);
        // The row count keeps the rows apart: with 4 rows stored the text is "Limit 4", and after
        // an accepted case "Limit 5". A clash would otherwise hide the limit being tested.
        cursor.setField(c.schema.columns()[2].name, "Limit " + std::to_string(before));
        // Set last, so that it replaces the filler above when the case is about one of those
        // columns.
        cursor.setField(c.column, c.value);
        if (c.accepted) {
            EXPECT_NO_THROW(cursor.post());
            EXPECT_EQ(cursor.recordCount(), before + 1);
            continue;
        }
        try {
            cursor.post();
            ADD_FAILURE() << "accepted";
        } catch (const DatabaseError& error) {
            // A broken limit must not look like a taken key, since renaming the row could not cure
            // it.
            EXPECT_FALSE(error.isKeyViolation());
        }
        // A refused post keeps the unfinished row open for correction; it takes cancel to drop it.
        EXPECT_EQ(cursor.state(), TableCursor::State::Insert);
        cursor.cancel();
        EXPECT_EQ(cursor.recordCount(), before);
    }
}

TEST_F(TableCursorTest, AMissingMakeAndAnEmptyOneAreTheSameKey) {
    cursor_.append();
    cursor_.setField("Type", 4);
    cursor_.setField("Make", "");
    cursor_.setField("Name", "PA-60");
    try {
        // The stored PA-60 row has a NULL make. A plain SQL unique constraint treats NULLs as
        // distinct and would accept this row beside it, so the table has to treat NULL and "" as
        // one key.
        cursor_.post();
        FAIL() << "no key violation";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isKeyViolation());
    }
}

class DuplicateRenameTest : public TableCursorTest {
  protected:
    DuplicateRenameTest() {
        // The handler looks up rename_ at each call, so a test can swap it without registering
        // again, and calls_ counts the attempts.
        cursor_.setPostErrorHandler([this](TableCursor& cursor, const DatabaseError& error) {
            ++calls_;
            return rename_(cursor, error);
        });
    }

    // Posts through the handler, so the row may be stored under another name than the one given.
    void AddRow(int type, const std::string& make, const std::string& name) {
        cursor_.append();
        cursor_.setField("Type", type);
        cursor_.setField("Make", make);
        cursor_.setField("Name", name);
        cursor_.post();
    }

    TableCursor::PostErrorHandler rename_ = data::DuplicateRenameHandler("Name");
    int calls_ = 0;
};

TEST_F(DuplicateRenameTest, ACollidingRowIsStoredUnderADuplicateName) {
    // An edit that would collide on (type, make, name)...
    cursor_.locate({{"Make", "Arden"}});
    cursor_.edit();
    cursor_.setField("Make", "Halvik");
    cursor_.post();
    EXPECT_EQ(cursor_.field("Name").asText(), "VC-200_Duplicate");
    // ...and a second one, which collides with the first rename as well.
    AddRow(1, "Halvik", "VC-200");
    EXPECT_EQ(cursor_.field("Name").asText(), "VC-200_Duplicate_Duplicate");
    // The edit needs one call. The new row needs two: VC-200 is taken, and so is VC-200_Duplicate
    // by then.
    EXPECT_EQ(calls_, 3);
    // Four rows from the fixture and one added; the edit changed a row without adding any.
    EXPECT_EQ(Names(cursor_).size(), 5u);
}

TEST_F(DuplicateRenameTest, ALongNameGivesUpItsEndForTheSuffix) {
    // The suffix has 10 characters, so a limit of 32 leaves 22 for the name: 22 letters stay
    // whole, and the 23rd is dropped.
    EXPECT_EQ(data::DuplicateName("VC-200", 32), "VC-200_Duplicate");
    EXPECT_EQ(data::DuplicateName(std::string(22, 'a'), 32), std::string(22, 'a') + "_Duplicate");
    EXPECT_EQ(data::DuplicateName(std::string(23, 'a'), 32), std::string(22, 'a') + "_Duplicate");
    // The cut counts characters, not bytes, so no umlaut is split and 22 of them remain.
    EXPECT_EQ(data::DuplicateName("ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖ", 32),
              "ÄÖÜäöüÄÖÜäöüÄÖÜäöüÄÖÜä_Duplicate");

    const std::string full(32, 'x');
    AddRow(3, "Tamsford", full);
    AddRow(3, "Tamsford", full);
    EXPECT_EQ(cursor_.field("Name").asText(), std::string(22, 'x') + "_Duplicate");
}

TEST_F(DuplicateRenameTest, RenamingThatCannotHelpEndsWithTheError) {
    // Exactly 32 characters. Cutting it to 22 and adding the suffix gives the same text again, so
    // no free name can come of it.
    const std::string full = std::string(22, 'x') + "_Duplicate";
    AddRow(3, "Tamsford", full);
    calls_ = 0;
    cursor_.append();
    cursor_.setField("Type", 3);
    cursor_.setField("Make", "Tamsford");
    cursor_.setField("Name", full);  // renaming gives the same name again
    EXPECT_THROW(cursor_.post(), DatabaseError);
    // The handler gives up at its first call instead of retrying with an unchanged name.
    EXPECT_EQ(calls_, 1);
    cursor_.cancel();

    // A handler that always asks for a retry is stopped after a few.
    calls_ = 0;
    rename_ = [](TableCursor&, const DatabaseError&) {
        return TableCursor::PostErrorAction::Retry;
    };
    cursor_.append();
    cursor_.setField("Type", 1);
    cursor_.setField("Make", "Halvik");
    cursor_.setField("Name", "VC-200");
    try {
        cursor_.post();
        FAIL() << "posted";
    } catch (const DatabaseError& error) {
        EXPECT_TRUE(error.isKeyViolation());
    }
    // The row never changes, so each retry collides again. The cursor ends this after
    // kMaxPostRetries calls and passes the key violation on, where it would otherwise loop
    // forever.
    EXPECT_EQ(calls_, TableCursor::kMaxPostRetries);
}

TEST_F(DuplicateRenameTest, OtherFailuresAreReportedAtOnce) {
    cursor_.append();
    cursor_.setField("Type", 1);
    cursor_.setField("Make", "Halvik");
    cursor_.setField("Name", "VC-200");  // a collision too, but
    cursor_.setField("Input Gain", 99);  // out of range
    EXPECT_THROW(cursor_.post(), DatabaseError);
    // The value out of range is reported before the collision, so the handler is not called and
    // the name stays as it was typed.
    EXPECT_EQ(calls_, 0);
}

TEST(DeviceListCursorTest, TheEditorCursorsNameTheirTypesAndRenameCollisions) {
    TempFolder folder;
    const auto data = folder.path() / "Data";
    WriteTable(data, data::ExternalDevicesSchema(), kDevices);
    WriteTable(data, data::ProExternalDevicesSchema(), R"(INSERT INTO "ProExternalDevices"
        (pro_type, ped_make, ped_name) VALUES (6, 'Korrin', 'T4'), (7, 'Korrin', 'T5'))");
    data::TdmMain module(data, folder.path() / "Database");

    TableCursor& edit = module.tblEdit();
    edit.open();
    std::vector<std::string> types;
    // DevType is a text the cursor supplies for the numeric type: 1 gives Video Codec, 4 Amplifier
    // and 5 Microphone, in key order.
    for (edit.first(); !edit.eof(); edit.next()) types.push_back(edit.field("DevType").asText());
    EXPECT_EQ(types,
              (std::vector<std::string>{"Video Codec", "Video Codec", "Amplifier", "Microphone"}));
    edit.locate({{"Make", "Arden"}});
    edit.edit();
    edit.setField("Make", "Halvik");
    // No handler is set in this test, so the renaming comes from the module's own setup of the
    // cursor.
    edit.post();
    EXPECT_EQ(edit.field("Name").asText(), "VC-200_Duplicate");

    TableCursor& proEdit = module.tblProEdit();
    proEdit.open();
    EXPECT_EQ(proEdit.field("DevType").asText(), "PTT Microphone");
    proEdit.next();
    // Type 7 has no name here and gives empty text instead of an error.
    EXPECT_EQ(proEdit.field("DevType").asText(), "");
    proEdit.append();
    proEdit.setField("pro_type", 6);
    proEdit.setField("ped_make", "Korrin");
    proEdit.setField("ped_name", "T4");
    proEdit.post();
    EXPECT_EQ(proEdit.field("ped_name").asText(), "T4_Duplicate");

    // The type 13 tool box reports a collision instead.
    TableCursor& toolBox = module.tblProExternalDevices();
    toolBox.open();
    toolBox.locate({{"ped_name", "T5"}});
    toolBox.edit();
    // The T5 row already has the make Korrin, so type 6 and the name T4 complete a key that is
    // taken. This cursor does not rename, and the error reaches the caller.
    toolBox.setField("pro_type", 6);
    toolBox.setField("ped_name", "T4");
    EXPECT_THROW(toolBox.post(), DatabaseError);
}

}  // namespace
