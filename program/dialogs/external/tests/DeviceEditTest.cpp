/*
 * Drives the device list and the device editor by their named child widgets, as a user would, and
 * checks what reaches the tables. Each test writes its own rows into a temporary data folder with
 * Open, which must come before OpenList or Editor because both work on the tables it creates.
 * Edits go through the editor cursor, while the tool box's devices cursor is handed over
 * separately so that a test can see it refreshed. Message boxes go to a scripted presenter that
 * records their texts, so refusals are checked by text and by where the focus ends up.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/external/CoarseGainSwitch.h"
#include "program/dialogs/external/TfrmDatabaseEdit.h"
#include "program/dialogs/external/TfrmDeviceEdit.h"
#include "program/dialogs/external/tests/DeviceEditorTestSupport.h"

namespace dialogs::test {
namespace {

// Type 1 is the 'Video Codec' row of kTypes2Sql, so the list shows that name and the editor starts
// on the codec layout. Columns not named here take the table's defaults.
constexpr char kAcme[] =
    "INSERT INTO \"External Devices\" (\"Type\", \"Make\", \"Name\") VALUES (1, 'Acme', 'Cam 5');";

// Replaces the two callbacks of the list with recorders: no editor opens, so a test sees just
// which row the list would have handed over and how often it reported a change.
class DeviceListTest : public DeviceTablesFixture {
  protected:
    // The form keeps working on `tables` and on this fixture through the captured `this`, so both
    // must outlive it; a form held in a local of the test body does.
    std::unique_ptr<TfrmDeviceEdit> OpenList(data::ExternalDeviceTables& tables) {
        auto form = std::make_unique<TfrmDeviceEdit>(presenter_);
        form->Bind(
            tables.editor(), 2, &tables.devices(),
            [this](data::TableCursor& table, bool add) {
                // The name is copied while the callback runs, from the cursor's current row, which
                // proves that the list moved the cursor to the chosen row before calling.
                opened.push_back({add, table.field("Name").asText()});
            },
            [this] { ++changes; });
        form->show();
        return form;
    }
    // A cell without an item reads as an empty text, so a missing cell shows up as a mismatch in
    // the comparison and not as a crash.
    static QStringList Row(QTableWidget& grid, int row) {
        QStringList texts;
        for (int column = 0; column < grid.columnCount(); ++column)
            texts << (grid.item(row, column) ? grid.item(row, column)->text() : QString());
        return texts;
    }

    // One entry for each editor asked for: whether it was for a new row, and the name in the
    // cursor's row at that moment.
    std::vector<std::pair<bool, std::string>> opened;
    int changes = 0;
};

TEST_F(DeviceListTest, DeletingAsksAndTheToolBoxTableLosesTheRow) {
    auto& tables = Open(false, kAcme, kTypes2Sql);
    auto form = OpenList(tables);
    EXPECT_EQ(form->windowTitle(), "Device Toolbox Editor");
    auto* grid = Find<QTableWidget>(*form, "grdDevices");
    EXPECT_EQ(grid->horizontalHeaderItem(0)->text(), "Device Type");
    EXPECT_EQ(grid->horizontalHeaderItem(1)->text(), "Manufacturer");
    EXPECT_EQ(grid->horizontalHeaderItem(2)->text(), "Model");
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(Row(*grid, 0), QStringList({"Video Codec", "Acme", "Cam 5"}));
    auto* edit = Find<QPushButton>(*form, "btnEdit");
    auto* remove = Find<QPushButton>(*form, "btnDelete");
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_TRUE(remove->isEnabled());

    // Only the first question is answered No, which must leave the row in place. The second click
    // runs on the presenter's own answer, which lets the deletion through, so two boxes are
    // recorded but just one change.
    presenter_.scriptAnswer(shell::kBoxResultNo);
    remove->click();
    EXPECT_EQ(grid->rowCount(), 1);
    remove->click();
    ASSERT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(presenter_.boxes[1].text, "Delete Acme Cam 5?");
    EXPECT_EQ(presenter_.boxes[1].caption, "Confirm");
    EXPECT_EQ(grid->rowCount(), 0);
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    // The tool box fills its tree from its own table, refreshed before it is told.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tables.devices().recordCount(), 0);
    // Reads the rows back from the file, so a row gone from the grid and the cursor alone would
    // not pass.
    EXPECT_TRUE(
        data::testing::DeviceRows(tables.devices().file(), data::ExternalDeviceSet()).empty());
}

TEST_F(DeviceListTest, AnEmptyListOffersOnlyAdd) {
    auto& tables = Open(false, "", kTypes2Sql);
    auto form = OpenList(tables);
    EXPECT_FALSE(Find<QPushButton>(*form, "btnEdit")->isEnabled());
    EXPECT_FALSE(Find<QPushButton>(*form, "btnDelete")->isEnabled());
    // With no row there is no cell to double-click, so the signal is emitted by hand; the list
    // must ignore it and not open an editor on a row that does not exist.
    Q_EMIT Find<QTableWidget>(*form, "grdDevices")->cellDoubleClicked(0, 0);
    EXPECT_TRUE(opened.empty());
    Find<QPushButton>(*form, "btnAdd")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_TRUE(opened[0].first);
}

// The rows are inserted with type 4 before type 1, so finding the amplifier in row 1 shows sorting
// and not insertion order.
TEST_F(DeviceListTest, EditAndADoubleClickOpenTheChosenRow) {
    auto& tables = Open(false,
                        "INSERT INTO \"External Devices\" (\"Type\", \"Make\", \"Name\") VALUES"
                        " (4, 'Zeta', 'Amp 1'), (1, 'Acme', 'Cam 5');",
                        kTypes2Sql);
    auto form = OpenList(tables);
    auto* grid = Find<QTableWidget>(*form, "grdDevices");
    // Ordered by type.
    EXPECT_EQ(Row(*grid, 1), QStringList({"Amplifier", "Zeta", "Amp 1"}));
    grid->setCurrentCell(1, 0);
    Find<QPushButton>(*form, "btnEdit")->click();
    // Emitting the signal by hand does not move the current cell as a real double-click would, so
    // the cell is set first and both name the same row.
    grid->setCurrentCell(0, 0);
    Q_EMIT grid->cellDoubleClicked(0, 0);
    EXPECT_EQ(opened,
              (std::vector<std::pair<bool, std::string>>{{false, "Amp 1"}, {false, "Cam 5"}}));
    // One report for each editor opened, although the recording callback altered nothing: the list
    // does not ask whether the row was really edited.
    EXPECT_EQ(changes, 2);
}

// Opens the editor on a cursor the test chooses and reads results back through a second cursor,
// which keeps what was posted apart from what is still being edited.
class DatabaseEditTest : public DeviceTablesFixture {
  protected:
    std::unique_ptr<TfrmDatabaseEdit> Editor(data::TableCursor& table, bool add) {
        auto form = std::make_unique<TfrmDatabaseEdit>(presenter_);
        form->Bind(table, tables_->types(), add, 2, &tables_->devices());
        form->show();
        form->activateWindow();
        // Lets the window system show and activate the window, since the tests that follow depend
        // on focus moving between fields.
        testing_support::RunPendingEvents(nullptr, std::chrono::milliseconds(20));
        return form;
    }
    // The row of `table` with that model, as the file holds it.
    data::FieldValue Stored(const std::string& model, const std::string& column) {
        // A fresh cursor on the same file does not see the edit buffer of the one under test, so
        // an unposted change stays invisible here. A model that is not found gives the text
        // "none".
        data::TableCursor cursor(data::ExternalDevicesSchema(), tables_->editor().file());
        cursor.open();
        if (!cursor.locate({{"Name", data::FieldValue(model)}})) return data::FieldValue("none");
        return cursor.field(column);
    }
    static void Enter(QLineEdit* edit, const QString& text) {
        // Focus comes first so that a later move to another field makes this one lose it, which is
        // what sets off the range check; setting the text alone would not.
        edit->setFocus();
        edit->setText(text);
    }
    static void Ok(QWidget& form) { Find<QPushButton>(form, "btnOK")->click(); }
};

TEST_F(DatabaseEditTest, ANewRowStartsAsTheFirstTypeAndEachTypeHasItsLayout) {
    Open(false, kAcme, kTypes2Sql);
    auto form = Editor(tables_->editor(), true);
    EXPECT_EQ(form->windowTitle(), "Add Device");
    auto* type = Find<QComboBox>(*form, "cmbType");
    EXPECT_EQ(type->count(), 5);
    EXPECT_EQ(type->currentText(), "Video Codec");
    EXPECT_EQ(tables_->editor().field("Type").asInteger(), 1);
    auto* inputGain = Find<QLineEdit>(*form, "edtInput0");
    auto* outputGain = Find<QLineEdit>(*form, "edtOutput0");
    auto* outputHigh = Find<QLineEdit>(*form, "edtOutput3");
    auto* fine = Find<QLineEdit>(*form, "edtFineGain");
    auto* coarse = Find<CoarseGainSwitch>(*form, "swCoarseGain");
    auto* frequency = Find<QLineEdit>(*form, "edtFrequency2");
    EXPECT_EQ(inputGain->geometry().topLeft(), QPoint(16, 76));
    EXPECT_EQ(outputHigh->geometry().topLeft(), QPoint(379, 124));
    // QRect's bottom() is the last pixel row inside the rectangle, so a label ending at 122 above
    // a field starting at 124 leaves one free row, 123.
    EXPECT_EQ(Find<QLabel>(*form, "lblOutput3")->geometry().bottom(), 124 - 2);
    EXPECT_TRUE(inputGain->isVisible());
    EXPECT_FALSE(fine->isVisible());

    // List positions count from 0 and the types from 1, so position 3 is type 4, the amplifier.
    // The choice is written to the row at once, before OK.
    type->setCurrentIndex(3);
    EXPECT_EQ(tables_->editor().field("Type").asInteger(), 4);
    EXPECT_FALSE(inputGain->isVisible());
    EXPECT_TRUE(outputGain->isVisible());
    // The amplifier layout shows the output gain in the place the codec layout gives to the input
    // gain, so the position must change with the type.
    EXPECT_EQ(outputGain->geometry().topLeft(), QPoint(16, 76));
    EXPECT_FALSE(coarse->isVisible());

    type->setCurrentIndex(4);
    EXPECT_FALSE(inputGain->isVisible());
    EXPECT_FALSE(outputGain->isVisible());
    // The list type is spelled out because the elements are pointers to different widget classes,
    // from which no common type would be deduced.
    for (QWidget* mic : std::initializer_list<QWidget*>{
             fine, coarse, frequency, Find<QWidget>(*form, "btnPhantom"),
             Find<QWidget>(*form, "btnInclude3"), Find<QLabel>(*form, "lblFilter1")})
        EXPECT_TRUE(mic->isVisible()) << mic->objectName().toStdString();
    EXPECT_EQ(CoarseGainSwitch::Labels(),
              QStringList({"0", "7", "14", "21", "28", "35", "42", "49", "56"}));
    // A filter's fields follow its Include toggle.
    auto* include = Find<controls::ImageToggleButton>(*form, "btnInclude2");
    EXPECT_FALSE(frequency->isEnabled());
    include->click();
    EXPECT_TRUE(frequency->isEnabled());
}

TEST_F(DatabaseEditTest, OkChecksTypeMakeAndModelInOrder) {
    // Without any types there is nothing to choose, so OK stops at the first check. The inner
    // block destroys this editor before the next one takes the same cursor.
    Open(false, "", "");
    {
        auto form = Editor(tables_->editor(), true);
        Ok(*form);
        EXPECT_EQ(BoxTexts(), QStringList({"Invalid device type"}));
        EXPECT_TRUE(form->isVisible());
    }
    presenter_.boxes.clear();
    data::testing::WriteTable(DataFolder(), data::ExternalTypesSchema(), kTypes2Sql);
    // Closes the cursor that was opened on the empty table, so that the next editor reads the
    // types just written.
    tables_->types().close();
    auto form = Editor(tables_->editor(), true);
    auto* make = Find<QLineEdit>(*form, "edtMake");
    auto* model = Find<QLineEdit>(*form, "edtModel");
    Ok(*form);
    // focusWidget() of the form names the child that last took focus even when the window is not
    // the active one, so the check does not depend on the desktop.
    EXPECT_EQ(form->focusWidget(), make);
    make->setText("Acme");
    Ok(*form);
    EXPECT_EQ(form->focusWidget(), model);
    EXPECT_EQ(BoxTexts(),
              QStringList({"Manufacturer field is required", "Model field is required"}));
    for (const auto& box : presenter_.boxes) EXPECT_EQ(box.caption, "Error");
    EXPECT_TRUE(form->isVisible());
    model->setText("Cam 9");
    Ok(*form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Stored("Cam 9", "Make").asText(), "Acme");
    EXPECT_EQ(Stored("Cam 9", "Type").asInteger(), 1);
    // The tool box's table sees the new row.
    EXPECT_EQ(tables_->devices().recordCount(), 1);
}

TEST_F(DatabaseEditTest, FieldsOutsideTheirBoundsAreRefused) {
    Open(false, kAcme, kTypes2Sql);
    auto form = Editor(tables_->editor(), false);
    EXPECT_EQ(form->windowTitle(), "Edit Device");
    auto* gain = Find<QLineEdit>(*form, "edtInput0");
    auto* make = Find<QLineEdit>(*form, "edtMake");
    // 19 is just past the upper bound of 18. Leaving the field opens the box, puts "0" back and
    // returns the focus, so the user cannot move on with a bad value.
    Enter(gain, "19");
    make->setFocus();
    EXPECT_EQ(BoxTexts(), QStringList({"Value is out of range. (valid range 18 thru -14)"}));
    EXPECT_EQ(gain->text(), "0");
    EXPECT_EQ(form->focusWidget(), gain);

    Find<QComboBox>(*form, "cmbType")->setCurrentIndex(4);
    Find<controls::ImageToggleButton>(*form, "btnInclude1")->click();
    auto* bandwidth = Find<QLineEdit>(*form, "edtBandwidth1");
    presenter_.boxes.clear();
    Enter(bandwidth, "6");
    make->setFocus();
    EXPECT_EQ(BoxTexts(), QStringList({"Value is out of range (valid range 0.05 thru 5.0)"}));
    // 6 lies above 5.0, and the field then holds 0.05, the lower end of its range, not the nearest
    // bound.
    EXPECT_EQ(bandwidth->text(), "0.05");
    EXPECT_EQ(form->focusWidget(), bandwidth);

    // A value left in the field is checked on OK too, and nothing is posted.
    presenter_.boxes.clear();
    auto* fine = Find<QLineEdit>(*form, "edtFineGain");
    // click() does not move the focus, so 18.5 has not been checked by leaving the field when OK
    // runs; OK has to make the check itself.
    Enter(fine, "18.5");
    Ok(*form);
    EXPECT_EQ(BoxTexts(), QStringList({"Value is out of range. (valid range 18 thru -14)"}));
    EXPECT_TRUE(form->isVisible());
    // Cancel checks nothing and leaves the row as it was.
    presenter_.boxes.clear();
    Enter(gain, "25");
    Find<QPushButton>(*form, "btnCancel")->click();
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_EQ(tables_->editor().state(), data::TableCursor::State::Browse);
    // Type 5 was chosen and the first filter switched on, yet the file still holds 1 and 0: the
    // changes lived in the edit buffer and Cancel dropped them.
    EXPECT_EQ(Stored("Cam 5", "Type").asInteger(), 1);
    EXPECT_EQ(Stored("Cam 5", "F1 Include").asInteger(), 0);
}

TEST_F(DatabaseEditTest, TheMicrophoneValuesAreLoadedAndWrittenBackOnEveryPost) {
    Open(false,
         "INSERT INTO \"External Devices\" (\"Type\", \"Make\", \"Name\", \"Coarse Gain\","
         " \"Phantom Power\", \"F2 Include\") VALUES (1, 'Acme', 'Cam 5', 20, 1, 1);",
         kTypes2Sql);
    auto form = Editor(tables_->editor(), false);
    auto& gainSwitch = form->GainSwitch();
    // The switch stands only on multiples of 7: the stored 20 lies between 14 and 21 and is shown
    // at position 3, counted from 0, which is 21. A post therefore stores 21 even when nobody
    // touched the switch.
    EXPECT_EQ(gainSwitch.Position(), 3);
    EXPECT_TRUE(Find<controls::ImageToggleButton>(*form, "btnPhantom")->Down());
    EXPECT_TRUE(Find<controls::ImageToggleButton>(*form, "btnInclude2")->Down());
    Find<controls::ImageToggleButton>(*form, "btnInclude3")->click();
    Ok(*form);
    EXPECT_FALSE(form->isVisible());
    // Written back although the row is a codec.
    EXPECT_EQ(Stored("Cam 5", "Coarse Gain").asInteger(), 21);
    EXPECT_EQ(Stored("Cam 5", "Phantom Power").asInteger(), 1);
    // The three filters cover the three cases: the first was off and left alone, the second was on
    // in the row, the third was switched on here.
    EXPECT_EQ(Stored("Cam 5", "F1 Include").asInteger(), 0);
    EXPECT_EQ(Stored("Cam 5", "F2 Include").asInteger(), 1);
    EXPECT_EQ(Stored("Cam 5", "F3 Include").asInteger(), 1);
}

TEST_F(DatabaseEditTest, AFailedPostKeepsTheEditorOpenWithTheEdits) {
    Open(false,
         "INSERT INTO \"External Devices\" (\"Type\", \"Make\", \"Name\") VALUES"
         " (1, 'Acme', 'Cam 5'), (1, 'Acme', 'Cam 6');",
         kTypes2Sql);
    // A cursor that does not rename a duplicate, as the tool box's of unit type 13.
    data::TableCursor plain(data::ExternalDevicesSchema(), tables_->editor().file());
    plain.open();
    // The editor opens on the cursor's current row, so the cursor must stand on 'Cam 6' first;
    // renaming it to 'Cam 5' then collides with the other row.
    ASSERT_TRUE(plain.locate({{"Name", data::FieldValue("Cam 6")}}));
    auto form = Editor(plain, false);
    auto* model = Find<QLineEdit>(*form, "edtModel");
    model->setText("Cam 5");
    Ok(*form);
    EXPECT_EQ(BoxTexts(), QStringList({"Duplicate Manufacturer / Model not allowed"}));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(plain.state(), data::TableCursor::State::Edit);
    EXPECT_EQ(model->text(), "Cam 5");

    presenter_.boxes.clear();
    model->setText("Cam 7");
    // SQLite's query_only makes every write on this connection fail, which gives a post error
    // other than a duplicate. It applies to one connection, so it is set on the one that posts.
    plain.database().exec("PRAGMA query_only = ON");
    Ok(*form);
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_TRUE(presenter_.boxes[0].text.contains("readonly"))
        << presenter_.boxes[0].text.toStdString();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(model->text(), "Cam 7");

    plain.database().exec("PRAGMA query_only = OFF");
    // The same editor posts once writing is possible again, without the model being typed anew:
    // neither failure ended the edit.
    Ok(*form);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Stored("Cam 7", "Make").asText(), "Acme");
}

// The list and the editor of each type drawn readable, every text with room.
TEST_F(DatabaseEditTest, TheListAndEachTypesLayoutDrawTheirTextsReadableWithRoom) {
    auto& tables = Open(false, kAcme, kTypes2Sql);
    auto form = std::make_unique<TfrmDeviceEdit>(presenter_);
    // The callbacks are empty because nothing is clicked here; the list is only drawn.
    form->Bind(
        tables.editor(), 2, &tables.devices(), [](data::TableCursor&, bool) {}, [] {});
    form->show();
    EXPECT_EQ(LayoutFaultsOf(QStringLiteral("device list"), *form), "");
    auto editor = Editor(tables_->editor(), true);
    // Steps through each entry of the type list, and an empty result means no fault in any layout.
    // OK is never clicked, so the new row is not posted.
    EXPECT_EQ(LayoutFaultsOfEachType(QStringLiteral("device edit"), *editor), "");
}

}  // namespace
}  // namespace dialogs::test
