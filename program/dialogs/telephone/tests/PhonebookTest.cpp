/*
 * Drives the phone book list, its entry editor and the entry helpers, and judges them by what they
 * show and what the phone book then holds. PhonebookTest opens a unit, takes its phone book as
 * book_ and uses it both for its own writes and for the forms, so a test can change entries behind
 * an open form. No test waits for a user: ExecEntryEditor is replaced by a lambda, and presenter_
 * records the message boxes and hands out scripted answers. Changes made behind an open list reach
 * it as events, so the event loop has to run before its rows are read.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "program/client/ServerError.h"
#include "program/dialogs/filter/tests/ServerStandIns.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "program/dialogs/telephone/PhonebookEntries.h"
#include "program/dialogs/telephone/TfrmEditPhonebookEntry.h"
#include "program/dialogs/telephone/TfrmPhonebook.h"
#include "program/shell/SettingsFiles.h"
#include "program/testing/GuiTestSupport.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;

// A phone book that refuses its next AddEntry, as a unit's may after the delete.
class RefusingBook final : public filter::testing::Forwarder {
  public:
    using Forwarder::Forwarder;
    // Good for one refusal only. Set it after Bind and just before the click on OK, so that it
    // hits the add which follows the delete.
    bool refuseNextAdd = false;

    // Calls other than the refused add go on to the wrapped book, so deletes and reads act on the
    // same entries the fixture sees through book_.
    HRESULT Invoke(platform::com::DispId dispId, platform::com::InvokeKind kind,
                   std::span<platform::com::Variant> args,
                   platform::com::Variant* result) override {
        if (dispId == ITANDUPhoneBook::Dispid::AddEntry && refuseNextAdd) {
            // Cleared before the error goes back, so the very next AddEntry, the one that restores
            // the old entry, reaches the real book. Were it left set, the restore would be refused
            // too and the entry lost.
            refuseNextAdd = false;
            return platform::com::reportError(u"Unable to add phone book entry.", 2,
                                              ITANDUPhoneBook::kIid, u"TANDUServe.TANDUPhoneBook");
        }
        return Forwarder::Invoke(dispId, kind, args, result);
    }
};

}  // namespace
}  // namespace dialogs::test

namespace dialogs {
// Lets googletest print an entry readably when a comparison fails, as in "3 Office 5551234". It
// has to stand in the namespace of PhonebookEntry, where argument-dependent lookup finds it, and
// not in the test namespace.
void PrintTo(const PhonebookEntry& entry, std::ostream* out) {
    *out << entry.speedDial << " " << entry.name.toStdString() << " " << entry.number.toStdString();
}
}  // namespace dialogs

namespace dialogs::test {
namespace {

// Holds the phone book under test and the helpers that fill it, read it back and work the two
// forms.
class PhonebookTest : public UnitCareFixture {
  protected:
    // The unit has to be open before it can be asked for its phone book.
    void SetUp() override {
        OpenQ45();
        check(unit_.get_TANDUPhoneBook(&book_));
    }
    // Writes straight to the phone book, past the editor and its checks. A refusal comes out as
    // client::ServerError, so a failed setup cannot go unnoticed. Speed dial 0 stands for an entry
    // without one.
    void Add(int speedDial, const QString& name, const QString& number) {
        check(book_.AddEntry(static_cast<std::int16_t>(speedDial), name.toStdU16String(),
                             number.toStdU16String()));
    }
    // The entries by name.
    std::vector<PhonebookEntry> Entries() {
        // Reads the book afresh on each call and sorts the result, so tests can compare with a
        // fixed list whatever order the book keeps: "Home" stands before "Office" even if it was
        // added later.
        auto entries = PhonebookEntries::Read(book_);
        PhonebookEntries::Sort(entries, PhonebookEntries::kSortByName);
        return entries;
    }
    // The unit is set before the form is shown, and pending events are run so that the rows are
    // ready when the caller looks at them.
    std::unique_ptr<TfrmPhonebook> Open() {
        auto form = std::make_unique<TfrmPhonebook>(presenter_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    // Gives the texts from the top row down, so comparing them checks the order of the rows as
    // well as their contents.
    static QStringList Column(TfrmPhonebook& form, int column) {
        auto* list = Child<QTreeWidget>(form, "lvPhonebook");
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    // An editor on the phone book, as the list opens it.
    std::unique_ptr<TfrmEditPhonebookEntry> Editor(const QString& name) {
        // An empty name makes an editor for a new entry, the name of an existing one an editor for
        // that entry. The editor is returned unshown; tests that look at its visibility call
        // show() first.
        auto editor = std::make_unique<TfrmEditPhonebookEntry>(presenter_);
        editor->Bind(book_, name);
        return editor;
    }
    // setText does not pass through the key filter, so this also stands in for pasted text and can
    // bring in characters that typing would drop.
    static void Type(TfrmEditPhonebookEntry& editor, const QString& name, const QString& number) {
        Child<QLineEdit>(editor, "edtName")->setText(name);
        Child<QLineEdit>(editor, "edtNumber")->setText(number);
    }
    // Looks the number up by item data, as its position depends on which numbers are free. A
    // number that is not offered gives index -1, which leaves the box without a choice.
    static void ChooseSpeedDial(TfrmEditPhonebookEntry& editor, int value) {
        auto* list = Child<QComboBox>(editor, "cmbSpeedDial");
        list->setCurrentIndex(list->findData(value));
    }
    // The texts of the boxes shown since presenter_.boxes was last cleared, in the order they came
    // up.
    QStringList BoxTexts() const {
        QStringList texts;
        for (const auto& box : presenter_.boxes) texts << box.text;
        return texts;
    }

    // The editors are bound to this same book, which is how a test can take a name or a speed dial
    // while an editor is open.
    ITANDUPhoneBookProxy book_;
};

// Speed dial 0 is shown as an empty cell, and the rows come by name, so "Home" stands first
// although "Office" was added before it.
TEST_F(PhonebookTest, TheListShowsItsColumnsAndTheEditorItsCaptions) {
    Add(3, "Office", "5551234");
    Add(0, "Home", "5550000");
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Phonebook");
    auto* list = Child<QTreeWidget>(*form, "lvPhonebook");
    EXPECT_EQ(list->headerItem()->text(0), "Speed Dial");
    EXPECT_EQ(list->headerItem()->text(1), "Name");
    EXPECT_EQ(list->headerItem()->text(2), "Number");
    EXPECT_EQ(Column(*form, 0), QStringList({"", "3"}));
    EXPECT_EQ(Column(*form, 1), QStringList({"Home", "Office"}));
    EXPECT_EQ(Column(*form, 2), QStringList({"5550000", "5551234"}));

    QStringList captions;
    // Replaces the running of the editor, so the clicks below return at once and merely note the
    // title. Edit works without choosing a row because the list already has one selected after
    // opening.
    form->ExecEntryEditor = [&](TfrmEditPhonebookEntry& editor) {
        captions << editor.windowTitle();
    };
    Child<QPushButton>(*form, "btnAdd")->click();
    Child<QPushButton>(*form, "btnEdit")->click();
    EXPECT_EQ(captions, QStringList({"New Phonebook Entry", "Edit Phonebook Entry"}));
}

// Field 0 is the name without regard to letter case, 1 the number compared as text, 2 the speed
// dial compared as a number.
TEST_F(PhonebookTest, RowsAreSortedByTheChosenField) {
    const std::vector<PhonebookEntry> entries = {
        {0, "bravo", "5b"}, {12, "Alpha", "5B"}, {2, "charlie", "12"}, {0, "Delta", "5a"}};
    struct Case {
        int field;
        QStringList names;
    };
    // By text the numbers run "12", "5B", "5a", "5b". By speed dial the two zeros come first, then
    // 2 and 12, where a text comparison would put "12" before "2".
    for (const Case& c : {Case{0, {"Alpha", "bravo", "charlie", "Delta"}},
                          // "1" < "5" and upper case before lower case, as text
                          Case{1, {"charlie", "Alpha", "Delta", "bravo"}},
                          // an empty speed dial counts as 0; 2 before 12 as numbers
                          Case{2, {"bravo", "Delta", "charlie", "Alpha"}}}) {
        SCOPED_TRACE(c.field);
        // Each case sorts a fresh copy, so the order left by one field cannot help the next.
        auto sorted = entries;
        PhonebookEntries::Sort(sorted, c.field);
        QStringList names;
        for (const auto& entry : sorted) names << entry.name;
        EXPECT_EQ(names, c.names);
    }
}

// The column clicked and the field stored are numbered differently: column 0 is field 2, column 1
// is field 0 and column 2 is field 1.
TEST_F(PhonebookTest, AColumnClickSortsAndIsKeptForTheRun) {
    Add(2, "bravo", "222");
    Add(12, "Alpha", "333");
    Add(0, "charlie", "111");
    // A stored value that is no number must fall back to sorting by name. It has to be written
    // before the form opens, as the check on SortField follows directly.
    shell::WriteTempSetting("TfrmPhonebook", "SortField", "not a number");
    auto form = Open();
    EXPECT_EQ(form->SortField(), 0);
    auto* header = Child<QTreeWidget>(*form, "lvPhonebook")->header();
    struct Case {
        int column;
        int field;
        QStringList names;
    };
    // Speed dials 0, 2, 12 and numbers 111, 222, 333 give the same row order, so it is the stored
    // field that tells the first two cases apart. The last case then has to reorder the rows.
    for (const Case& c :
         {Case{0, 2, {"charlie", "bravo", "Alpha"}}, Case{2, 1, {"charlie", "bravo", "Alpha"}},
          Case{1, 0, {"Alpha", "bravo", "charlie"}}}) {
        SCOPED_TRACE(c.column);
        Q_EMIT header->sectionClicked(c.column);
        EXPECT_EQ(Column(*form, 1), c.names);
        EXPECT_EQ(shell::ReadTempSetting("TfrmPhonebook", "SortField"), QString::number(c.field));
    }
    // The loop ended on field 0, which is also the fallback. Going back to field 2 makes sure the
    // second list can only have it from the setting.
    Q_EMIT header->sectionClicked(0);
    // A list opened later in the run starts in the remembered order.
    auto again = Open();
    EXPECT_EQ(again->SortField(), 2);
    EXPECT_EQ(Column(*again, 1), QStringList({"charlie", "bravo", "Alpha"}));
}

TEST_F(PhonebookTest, TwentyEntriesDisableAddAndEditWithoutSelectionDoesNothing) {
    // All of them carry speed dial 0, which may occur any number of times, so the twenty numbers
    // from 1 to 20 do not get in the way.
    for (int i = 1; i <= 19; ++i) Add(0, QStringLiteral("Name%1").arg(i), QString::number(i));
    auto form = Open();
    auto* add = Child<QPushButton>(*form, "btnAdd");
    EXPECT_TRUE(add->isEnabled());
    // A change of the phone book reaches the list through its event.
    Add(0, "Name20", "20");
    // The event comes some time after the add, so the test runs the event loop until the row
    // appears, for at most 30 seconds, and prints the row count if it never does.
    EXPECT_TRUE(testing_support::RunEventsUntil([&] { return Column(*form, 1).size() == 20; },
                                                std::chrono::seconds(30)))
        << Column(*form, 1).size();
    EXPECT_FALSE(add->isEnabled());

    int opened = 0;
    form->ExecEntryEditor = [&](TfrmEditPhonebookEntry&) { ++opened; };
    // The list keeps a row selected by itself, so the selection has to be taken away to reach this
    // state.
    Child<QTreeWidget>(*form, "lvPhonebook")->clearSelection();
    EXPECT_FALSE(Child<QPushButton>(*form, "btnEdit")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*form, "btnDelete")->isEnabled());
    // Called directly, the method opens the editor even with twenty entries: the limit lies in the
    // disabled button alone.
    form->ShowPhonebookEntry(QString());  // as a click on a disabled Add cannot
    EXPECT_EQ(opened, 1);
    opened = 0;
    // A disabled button ignores click(), so this checks the button's state. The double click with
    // a null item goes to the handler itself, which has to cope with having no row.
    Child<QPushButton>(*form, "btnEdit")->click();
    Q_EMIT Child<QTreeWidget>(*form, "lvPhonebook")->itemDoubleClicked(nullptr, 0);
    EXPECT_EQ(opened, 0);
}

// Qt would take Space as a click on the focused button. Here it must neither open the editor nor
// close the form, nor change how many rows are selected.
TEST_F(PhonebookTest, TheSpaceKeyDoesNothing) {
    Add(1, "Office", "5551234");
    auto form = Open();
    int opened = 0;
    form->ExecEntryEditor = [&](TfrmEditPhonebookEntry&) { ++opened; };
    auto* add = Child<QPushButton>(*form, "btnAdd");
    add->setFocus();
    QTest::keyClick(add, Qt::Key_Space);
    auto* list = Child<QTreeWidget>(*form, "lvPhonebook");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(list->selectedItems().size(), 1);
    EXPECT_TRUE(form->isVisible());
}

// "Home" is the first row by name and the one selected on opening, so it is the entry that goes.
TEST_F(PhonebookTest, DeleteAsksAndRemovesTheSelectedEntry) {
    Add(1, "Office", "5551234");
    Add(0, "Home", "5550000");
    auto form = Open();
    // The script covers the first question only. The second click goes without a scripted answer
    // and still deletes, so the presenter's own answer counts as consent here.
    presenter_.scriptAnswer(shell::kBoxResultNo);
    Child<QPushButton>(*form, "btnDelete")->click();
    EXPECT_EQ(Entries().size(), 2u);
    Child<QPushButton>(*form, "btnDelete")->click();
    ASSERT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(presenter_.boxes[1].text, "Delete selected phonebook entry?");
    EXPECT_EQ(presenter_.boxes[1].caption, "Confirm");
    // Stops the test if the count is wrong, as the next line indexes into the result.
    ASSERT_EQ(Entries().size(), 1u);
    EXPECT_EQ(Entries()[0].name, "Office");
    EXPECT_EQ(Column(*form, 1), QStringList({"Office"}));
}

// With 1, 2 and 4 taken, a new entry is offered 0, 3 and 5 to 20 and starts on 3, the lowest free
// number above 0. An existing entry gets its own number on top of these and starts on that.
TEST_F(PhonebookTest, TheSpeedDialListOffersTheEntrysOwnAndTheFreeNumbers) {
    Add(1, "One", "1");
    Add(2, "Two", "2");
    Add(4, "Four", "4");
    auto fresh = Editor(QString());
    std::vector<int> expected = {0, 3};
    for (int n = 5; n <= 20; ++n) expected.push_back(n);
    EXPECT_EQ(fresh->SpeedDialChoices(), expected);
    EXPECT_EQ(fresh->ChosenSpeedDial(), 3);
    EXPECT_TRUE(Child<QLineEdit>(*fresh, "edtName")->text().isEmpty());

    auto two = Editor("Two");
    // The entry's own 2 goes between 0 and 3, as the choices stay in rising order.
    expected.insert(expected.begin() + 1, 2);
    EXPECT_EQ(two->SpeedDialChoices(), expected);
    EXPECT_EQ(two->ChosenSpeedDial(), 2);
    EXPECT_EQ(Child<QLineEdit>(*two, "edtName")->text(), "Two");
    EXPECT_EQ(Child<QLineEdit>(*two, "edtNumber")->text(), "2");
}

// OK reports one problem at a time: the name, then the number, then a duplicate name, then a
// duplicate speed dial. After any of them the editor stays open and the phone book is unchanged.
TEST_F(PhonebookTest, OkChecksInOrderAndKeepsTheEditorOpen) {
    Add(5, "Office", "5551234");
    struct Case {
        QString name;
        QString number;
        int speedDial;
        QString message;
    };
    // In the first case both fields are empty, yet only the name is reported. In the last,
    // "OFFICE" collides with the stored "Office", as names are compared without regard to letter
    // case.
    for (const Case& c :
         {Case{"", "", 5, "Name is required!"}, Case{"Lab", "", 5, "Number is required!"},
          Case{"OFFICE", "1", 5, "Duplicate name found!"}}) {
        SCOPED_TRACE(c.message.toStdString());
        presenter_.boxes.clear();
        auto editor = Editor(QString());
        editor->show();
        Type(*editor, c.name, c.number);
        ChooseSpeedDial(*editor, c.speedDial);
        Child<QPushButton>(*editor, "btnOK")->click();
        ASSERT_EQ(presenter_.boxes.size(), 1u);
        EXPECT_EQ(presenter_.boxes[0].text, c.message);
        EXPECT_EQ(presenter_.boxes[0].caption, "Error");
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(Entries().size(), 1u);
    }
    // A speed dial taken while the editor was open.
    presenter_.boxes.clear();
    auto fresh = Editor(QString());
    fresh->show();
    Type(*fresh, "Lab", "1");
    EXPECT_EQ(fresh->ChosenSpeedDial(), 1);
    // The editor offered 1 when it was bound, and only now is it taken. The list of choices is out
    // of date, so OK has to look at the phone book again.
    Add(1, "Other", "2");
    Child<QPushButton>(*fresh, "btnOK")->click();
    EXPECT_EQ(BoxTexts(), QStringList({"Duplicate speed dial number found!"}));
    EXPECT_TRUE(fresh->isVisible());
    presenter_.boxes.clear();

    // An existing entry is checked against the others only.
    Add(6, "Lab", "42");
    auto lab = Editor("Lab");
    lab->show();
    Type(*lab, "office", "42");
    Child<QPushButton>(*lab, "btnOK")->click();
    ChooseSpeedDial(*lab, 7);
    // Number 7 is chosen while still free and taken afterwards, since the list would not have
    // offered it otherwise.
    Add(7, "Else", "3");
    // The name goes back to its own, so the check for duplicate names passes and the one for speed
    // dials is reached.
    Type(*lab, "Lab", "42");
    Child<QPushButton>(*lab, "btnOK")->click();
    EXPECT_EQ(BoxTexts(),
              QStringList({"Duplicate name found!", "Duplicate speed dial number found!"}));
    EXPECT_TRUE(lab->isVisible());
    // Its own speed dial is no duplicate.
    presenter_.boxes.clear();
    ChooseSpeedDial(*lab, 6);
    Child<QPushButton>(*lab, "btnOK")->click();
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_FALSE(lab->isVisible());
}

// The lambda fills in the editor and presses OK in place of the user. No speed dial is chosen, so
// the entry gets 2, the lowest one free beside "Office" on 1.
TEST_F(PhonebookTest, ANewEntryIsAddedAndTheListSelectsIt) {
    Add(1, "Office", "5551234");
    auto form = Open();
    form->ExecEntryEditor = [](TfrmEditPhonebookEntry& editor) {
        Type(editor, "Lab", "#12*3,4");
        Child<QPushButton>(editor, "btnOK")->click();
    };
    Child<QPushButton>(*form, "btnAdd")->click();
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_EQ(Entries(),
              (std::vector<PhonebookEntry>{{2, "Lab", "#12*3,4"}, {1, "Office", "5551234"}}));
    auto* list = Child<QTreeWidget>(*form, "lvPhonebook");
    ASSERT_FALSE(list->selectedItems().isEmpty());
    EXPECT_EQ(list->selectedItems().first()->text(1), "Lab");
}

// "Office" equals the stored "office" when letter case is ignored, so this passes only because the
// entry being edited is left out of the duplicate check. OnSaved reports the new spelling.
TEST_F(PhonebookTest, RenamingOnlyInLetterCaseIsAllowed) {
    Add(7, "office", "5551234");
    auto editor = Editor("office");
    editor->show();
    QString saved;
    editor->OnSaved = [&](const QString& name) { saved = name; };
    Type(*editor, "Office", "5551234");
    // Enter acts as OK.
    QTest::keyClick(Child<QLineEdit>(*editor, "edtName"), Qt::Key_Return);
    EXPECT_TRUE(presenter_.boxes.empty());
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(saved, "Office");
    EXPECT_EQ(Entries(), (std::vector<PhonebookEntry>{{7, "Office", "5551234"}}));
}

// The entry is deleted and added again under another spelling, so finding the selected row by
// exact text would lose it. The middle row of three is used so that a fallback to the first or
// last row would show.
TEST_F(PhonebookTest, AnEntryRenamedOnlyInLetterCaseStaysSelectedInTheList) {
    Add(1, "Alpha", "5551000");
    Add(2, "Front Desk", "5552000");
    Add(3, "Zulu", "5553000");
    auto form = Open();
    auto* list = Child<QTreeWidget>(*form, "lvPhonebook");
    // Asks the list anew on each call, so it tells the selection as it stands after a refill.
    const auto selected = [list] {
        const auto items = list->selectedItems();
        return items.isEmpty() ? QString() : items.first()->text(1);
    };
    list->setCurrentItem(list->topLevelItem(1));
    ASSERT_EQ(selected(), "Front Desk");
    form->ExecEntryEditor = [](TfrmEditPhonebookEntry& editor) {
        Type(editor, "front desk", "5552000");
        Child<QPushButton>(editor, "btnOK")->click();
    };
    Child<QPushButton>(*form, "btnEdit")->click();
    EXPECT_TRUE(presenter_.boxes.empty());
    // The phone book's own announcements of the delete and the add arrive afterwards.
    ASSERT_TRUE(
        testing_support::RunEventsUntil([&] { return Column(*form, 1).contains("front desk"); }));
    // The row may be there before the last announcement has been handled. Running the rest makes
    // sure that a late refill does not move the selection either.
    RunPendingEvents();
    EXPECT_EQ(Column(*form, 1), QStringList({"Alpha", "front desk", "Zulu"}));
    EXPECT_EQ(selected(), "front desk");

    // The unit may give the entry back in the letter case it kept: the entry is still
    // the one the user chose.
    check(book_.DeleteEntry(u"front desk"));
    Add(2, "FRONT DESK", "5552000");
    ASSERT_TRUE(
        testing_support::RunEventsUntil([&] { return Column(*form, 1).contains("FRONT DESK"); }));
    RunPendingEvents();
    EXPECT_EQ(selected(), "FRONT DESK");
}

// Of "1a2#b*,9" the letters are dropped one by one and "12#*,9" is left.
TEST_F(PhonebookTest, TypedNumbersTakeOnlyDialCharacters) {
    auto editor = Editor(QString());
    editor->show();
    auto* number = Child<QLineEdit>(*editor, "edtNumber");
    number->setFocus();
    QTest::keyClicks(number, "1a2#b*,9");
    EXPECT_EQ(number->text(), "12#*,9");
}

// What the phone book would refuse, checked before the old entry is deleted.
TEST(PhonebookEntries, RefusesWhatThePhoneBookWouldRefuse) {
    const QString name16(16, u'n');
    const QString number44(44, u'5');
    struct Case {
        QString name;
        QString number;
        QString refusal;
    };
    const Case cases[] = {
        {name16, number44, QString()},
        {name16 + "n", "1", "Name too long."},
        {"Office", number44 + "5", "Number too long."},
        {"Office", "12a", "DTMF Values must be 0-9, #, *, or comma."},
        {"Office", "0123456789#*,", QString()},
        {"Γραμματεία", "1", "Invalid character(s)."},
        {QStringLiteral("Caf\u00E9 \u20AC"), "1", QString()},  // in the units' code page
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhonebookEntries::Refusal(c.name, c.number), c.refusal)
            << c.name.toStdString() << " " << c.number.toStdString();
}

// The unit keeps its phone book in Windows-1252: a Greek name was stored as question
// marks without a word. Typed, its keys are refused with the rule shown; pasted, OK
// refuses it before anything changes.
TEST_F(PhonebookTest, ANameTheUnitCannotHoldIsRefusedAndTheFieldsSayWhatTheyTake) {
    Add(3, "Office", "5551234");
    auto editor = Editor(QString());
    editor->show();
    auto* name = Child<QLineEdit>(*editor, "edtName");
    auto* number = Child<QLineEdit>(*editor, "edtNumber");
    // Focus arrives only in an active window, and the rule shown beside a field depends on the
    // focus, so the test waits for activation first.
    editor->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get()));
    name->setFocus();
    // The two Greek letters are dropped while the accented letter and the space are kept, hence
    // the trailing space in the expected text.
    testing_support::TypeText(name, QStringLiteral("Caf\u00E9 Γρ"));
    EXPECT_EQ(name->text(), QStringLiteral("Caf\u00E9 "));
    EXPECT_EQ(testing_support::TakenCharactersShown(*name),
              "The unit takes only Western European letters, digits and signs (Windows-1252).");
    number->setFocus();
    EXPECT_EQ(testing_support::TakenCharactersShown(*name), "");  // gone with the focus
    testing_support::TypeText(number, "5x");
    EXPECT_EQ(number->text(), "5");
    EXPECT_EQ(testing_support::TakenCharactersShown(*number),
              "Numbers take only the digits 0-9, \"#\", \"*\" and \",\".");

    // Runs once for a new entry and once for an edit of "Office". The edit matters more, as its
    // save starts with a delete: the refusal has to come before that.
    for (const QString& old : {QString(), QStringLiteral("Office")}) {
        SCOPED_TRACE(old.toStdString());
        presenter_.boxes.clear();
        auto pasted = Editor(old);
        pasted->show();
        Type(*pasted, "Γραμματεία", "5551234");
        Child<QPushButton>(*pasted, "btnOK")->click();
        EXPECT_EQ(BoxTexts(), QStringList({"Invalid character(s)."}));
        EXPECT_TRUE(pasted->isVisible());
        EXPECT_EQ(Entries(), (std::vector<PhonebookEntry>{{3, "Office", "5551234"}}));
    }
    // Past the editor, the phone book itself refuses the name.
    EXPECT_THROW(Add(0, "Γραμματεία", "5551234"), client::ServerError);
    EXPECT_EQ(Entries(), (std::vector<PhonebookEntry>{{3, "Office", "5551234"}}));
}

// A save deletes the old entry and then adds the new one. If the number were left for the phone
// book to refuse, "Office" would already be gone by then.
TEST_F(PhonebookTest, APastedNumberThePhoneBookRefusesNeverLosesTheEntry) {
    Add(3, "Office", "5551234");
    auto editor = Editor("Office");
    editor->show();
    Type(*editor, "Office", "12a");
    Child<QPushButton>(*editor, "btnOK")->click();
    EXPECT_EQ(BoxTexts(), QStringList({"DTMF Values must be 0-9, #, *, or comma."}));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(Entries(), (std::vector<PhonebookEntry>{{3, "Office", "5551234"}}));
}

// The refused save runs as delete "Office", add "Work" (refused), add "Office" again with speed
// dial 3 and its old number. The user gets the phone book's own text, and the editor keeps what
// was typed.
TEST_F(PhonebookTest, AnAddRefusedAfterTheDeletePutsTheOldEntryBack) {
    Add(3, "Office", "5551234");
    Add(4, "Home", "5550000");
    // Wraps the same phone book, so Entries() sees what the editor does through the wrapper. The
    // raw pointer is kept to set the flag and is good only while the proxies hold the object.
    auto* refusing = new RefusingBook(book_.dispatchPtr());
    const ITANDUPhoneBookProxy wrapped(
        platform::com::ComPtr<platform::com::IDispatch>(static_cast<IDispatch*>(refusing)));
    TfrmEditPhonebookEntry editor(presenter_);
    editor.Bind(wrapped, "Office");
    editor.show();
    Type(editor, "Work", "777");
    ChooseSpeedDial(editor, 9);
    refusing->refuseNextAdd = true;
    Child<QPushButton>(editor, "btnOK")->click();
    EXPECT_EQ(BoxTexts(), QStringList({"Unable to add phone book entry."}));
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(Entries(),
              (std::vector<PhonebookEntry>{{4, "Home", "5550000"}, {3, "Office", "5551234"}}));
    // Once the phone book takes it, the same edit goes through.
    Child<QPushButton>(editor, "btnOK")->click();
    EXPECT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(Entries(), (std::vector<PhonebookEntry>{{4, "Home", "5550000"}, {9, "Work", "777"}}));
}

}  // namespace
}  // namespace dialogs::test
