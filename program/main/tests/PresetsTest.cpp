/*
 * Tests the preset commands, the presets window and the save dialog against a unit of an
 * in-process server. Commands go through the unit's proxy, and the changes it raises come back as
 * events that the fixture collects in a list. Confirmation boxes never wait for a user: a test
 * scripts the answer first, triggers the action, then inspects the recorded box and what the unit
 * now holds. Windows that block while open are handled by a callback registered before they are
 * shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/client/TTANDUUnit.h"
#include "program/main/PresetCommands.h"
#include "program/main/PresetNameEdit.h"
#include "program/main/TfrmPresets.h"
#include "program/main/TfrmSavePresetDialog.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/tests/ScriptedPresenter.h"
#include "program/shell/tests/ShellTestSupport.h"
#include "program/testing/GuiTestSupport.h"
#include "program/testing/InProcessServer.h"

namespace shell::test {
namespace {

using namespace TANDUServeLib;
using namespace std::chrono_literals;
using client::check;
using testing_support::InProcessServer;
using testing_support::LabelTexts;
using testing_support::WhenShown;

// Presets on a connected Q45 of the in-process server, its boxes scripted.
class PresetsTest : public ::testing::Test {
  protected:
    // The application, the folders and the resources are set up before the unit is created. The
    // event object is bound to the same unit the tests command, so changes caused by a test end up
    // in changed_.
    PresetsTest() {
        testing::application();
        testing::installFolders(exe_.path());
        testing::installBuiltResources();
        q45_ = server_.CreateQ45();
        unit_ = ITANDUUnitObjProxy(q45_.object);
        events_.bind(unit_);
        QObject::connect(&events_, &client::TTANDUUnit::DataChanged,
                         [this](EPropertyOrd ordinal) { changed_.push_back(ordinal); });
    }

    // Lets the events already raised arrive.
    void RunPendingEvents() { testing_support::RunPendingEvents(q45_.link); }

    bool Has(int number) { return PresetCommands::HasPreset(unit_, number); }
    QString Name(int number) { return PresetCommands::PresetName(unit_, number); }
    int LastPreset() {
        std::int16_t last = 0;
        check(unit_.get_LastPreset(&last));
        return last;
    }
    // Counts only the PRP_ALL entries since changed_ was last cleared; changes to single
    // properties are left out.
    int FullRefreshes() const {
        return static_cast<int>(std::count(changed_.begin(), changed_.end(), PRP_ALL));
    }
    // The one box shown since the test began, as the user saw it.
    void ExpectOneWarning(const QString& text) {
        // The assertion stops this helper before boxes[0] is read from an empty list. As it
        // demands exactly one box, a test that uses it a second time has to clear the boxes in
        // between.
        ASSERT_EQ(presenter_.boxes.size(), 1u);
        EXPECT_EQ(presenter_.boxes[0].text, text);
        EXPECT_EQ(presenter_.boxes[0].caption, "Warning");
        EXPECT_EQ(presenter_.boxes[0].style, (BoxStyle{BoxIcon::Warning, BoxButtons::YesNo}));
    }

    platform::testing::TempFolder exe_;
    // Declared before server_, whose initialiser takes the executor from it. Members are destroyed
    // in reverse order, so the executor also outlives the server.
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    InProcessServer::Unit q45_;
    ITANDUUnitObjProxy unit_;
    client::TTANDUUnit events_;
    std::vector<EPropertyOrd> changed_;
    ScriptedPresenter presenter_;
};

TEST_F(PresetsTest, TheMenuOffersRunPresetOnlyForPresetsThatHoldAConfiguration) {
    PresetCommands commands(presenter_);
    PresetCommands::MenuStates states = commands.MenuOpening(unit_);
    EXPECT_TRUE(states.saveCurrentEnabled);
    EXPECT_EQ(states.runEnabled, (std::array<bool, 4>{false, false, false, false}));

    // Presets count from 1 but runEnabled from 0, so presets 2 and 4 turn up as entries 1 and 3
    // below.
    PresetCommands::SavePreset(unit_, 2, QStringLiteral("Lecture"));
    PresetCommands::SavePreset(unit_, 4, QStringLiteral("Panel"));
    states = commands.MenuOpening(unit_);
    EXPECT_TRUE(states.saveCurrentEnabled);
    EXPECT_EQ(states.runEnabled, (std::array<bool, 4>{false, true, false, true}))
        << "Run Preset 3 stays disabled while preset 3 holds nothing";
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(PresetsTest, RunPresetRecallsAndRefreshesEverythingOnlyOnYes) {
    PresetCommands::SavePreset(unit_, 3, QStringLiteral("Board"));
    // Lets the events of the save arrive now; otherwise they could come in after the clear below
    // and be counted as if RunPreset had raised them.
    RunPendingEvents();
    const int lastBefore = LastPreset();
    // If preset 3 were already the last one, neither the No nor the Yes check could tell whether a
    // recall took place.
    ASSERT_NE(lastBefore, 3);
    PresetCommands commands(presenter_);

    presenter_.scriptAnswer(kBoxResultNo);
    changed_.clear();
    EXPECT_FALSE(commands.RunPreset(unit_, 3));
    RunPendingEvents();
    ExpectOneWarning("Running a preset will overwrite the existing configuration.\r\nContinue?");
    EXPECT_EQ(LastPreset(), lastBefore) << "No recalls nothing";
    EXPECT_EQ(FullRefreshes(), 0);
    // Forgets the traffic so far, so that whatever is found sent further down belongs to the run
    // answered with Yes.
    q45_.link->ClearSent();

    presenter_.boxes.clear();
    presenter_.scriptAnswer(kBoxResultYes);
    EXPECT_TRUE(commands.RunPreset(unit_, 3));
    RunPendingEvents();
    ExpectOneWarning("Running a preset will overwrite the existing configuration.\r\nContinue?");
    EXPECT_EQ(LastPreset(), 3);
    EXPECT_FALSE(q45_.link->Sent().empty()) << "the recall went to the unit";
    EXPECT_EQ(FullRefreshes(), 1) << "every view of the unit refreshes once";
}

TEST_F(PresetsTest, SaveCurrentConfigurationShowsTheSaveDialogThroughTheHook) {
    // Filled by the hook, which holds it by reference. One valid proxy in it shows that the
    // command handed over the unit instead of opening the dialog.
    std::vector<ITANDUUnitObjProxy> shown;
    PresetCommands hooked(presenter_,
                          [&](const ITANDUUnitObjProxy& unit) { shown.push_back(unit); });
    hooked.SaveCurrentAsPreset(unit_);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(static_cast<bool>(shown[0]));

    // Without a hook the dialog itself comes up, modally.
    bool seen = false;
    // Has to be registered before SaveCurrentAsPreset, which blocks while the dialog is up. The
    // callback presses Cancel to let it return, and `seen` proves that the callback ran at all.
    WhenShown<TfrmSavePresetDialog>([&](TfrmSavePresetDialog& dialog) {
        seen = true;
        EXPECT_EQ(dialog.windowTitle(), "Save Preset");
        dialog.cancelButton()->click();
    });
    PresetCommands(presenter_).SaveCurrentAsPreset(unit_);
    EXPECT_TRUE(seen);
    EXPECT_FALSE(Has(1));
}

TEST_F(PresetsTest, ThePresetsWindowShowsItsRowsAndSaveStoresThePresetAndItsName) {
    // Stored before Bind, so that row 4 has a name and an enabled RUN button from the start while
    // the other three rows have nothing to run.
    PresetCommands::SavePreset(unit_, 4, QStringLiteral("Panel"));
    TfrmPresets presets(presenter_);
    presets.Bind(unit_);
    presets.show();

    EXPECT_EQ(presets.windowTitle(), "Presets");
    EXPECT_EQ(presets.helpContext(), 30);
    const QStringList labels = LabelTexts(presets);
    for (const char* text : {"Preset 1", "Preset 2", "Preset 3", "Preset 4",
                             "** SAVE will store current configurations **"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    EXPECT_EQ(presets.closeButton()->text(), "&Close");
    EXPECT_EQ(presets.grab().toImage().pixelColor(2, 2), QColor(205, 215, 227));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(presets.saveButton(n)->text(), "SAVE");
        EXPECT_EQ(presets.runButton(n)->text(), "RUN");
        EXPECT_EQ(presets.runButton(n)->isEnabled(), n == 4) << n;
        EXPECT_EQ(presets.nameEdit(n)->maxLength(), 16);
    }
    EXPECT_EQ(presets.nameEdit(4)->text(), "Panel");

    // No: nothing is stored.
    QTest::keyClicks(presets.nameEdit(2), QStringLiteral("Hall B"));
    presenter_.scriptAnswer(kBoxResultNo);
    presets.saveButton(2)->click();
    ExpectOneWarning("Saving will overwrite existing preset.\r\nContinue saving?");
    EXPECT_FALSE(Has(2));
    EXPECT_FALSE(presets.runButton(2)->isEnabled());

    // Empties the list so that ExpectOneWarning finds just the box of the second click.
    presenter_.boxes.clear();
    presenter_.scriptAnswer(kBoxResultYes);
    presets.saveButton(2)->click();
    ExpectOneWarning("Saving will overwrite existing preset.\r\nContinue saving?");
    EXPECT_TRUE(Has(2));
    EXPECT_EQ(Name(2), "Hall B");
    EXPECT_TRUE(presets.runButton(2)->isEnabled()) << "the rows are read again";
    EXPECT_EQ(presets.nameEdit(2)->text(), "Hall B");
    EXPECT_FALSE(Has(3));
}

TEST_F(PresetsTest, RunInThePresetsWindowRecallsOnYes) {
    PresetCommands::SavePreset(unit_, 2, QStringLiteral("Lecture"));
    const int lastBefore = LastPreset();
    // Makes sure the recall is visible: LastPreset must change from something else to 2.
    ASSERT_NE(lastBefore, 2);
    TfrmPresets presets(presenter_);
    presets.Bind(unit_);
    presets.show();

    presenter_.scriptAnswer(kBoxResultNo);
    presets.runButton(2)->click();
    ExpectOneWarning("Running a preset will overwrite the existing configuration.\r\nContinue?");
    EXPECT_EQ(LastPreset(), lastBefore);

    // The box of the first click is still recorded, so ExpectOneWarning would find two here; this
    // half checks the recall alone.
    presenter_.scriptAnswer(kBoxResultYes);
    presets.runButton(2)->click();
    EXPECT_EQ(LastPreset(), 2);
}

TEST_F(PresetsTest, ShowPresetsKeepsItsPlaceForTheRun) {
    // Overwrites any place kept from before, so the 140 read back below can come only from the
    // move in this test.
    WriteTempSetting(QStringLiteral("frmPresets"), QStringLiteral("Left"), QString());
    bool seen = false;
    WhenShown<TfrmPresets>([&](TfrmPresets& presets) {
        seen = true;
        EXPECT_EQ(presets.nameEdit(1)->text(), Name(1)) << "bound to the unit";
        // Moved before it is closed, since the place is looked up in the settings after
        // ShowPresets has returned.
        presets.move(140, 90);
        presets.closeButton()->click();
    });
    ShowPresets(unit_, presenter_);
    ASSERT_TRUE(seen);
    EXPECT_EQ(ReadTempSetting(QStringLiteral("frmPresets"), QStringLiteral("Left")), "140");

    // A second showing has to come up at both coordinates, although only Left was read from the
    // settings above.
    WhenShown<TfrmPresets>([&](TfrmPresets& presets) {
        EXPECT_EQ(presets.pos(), QPoint(140, 90)) << "where it was last";
        presets.reject();
    });
    ShowPresets(unit_, presenter_);
}

TEST_F(PresetsTest, TheSaveDialogShowsThePresetChosenAndSavesItUnderTheName) {
    PresetCommands::SavePreset(unit_, 3, QStringLiteral("Board"));
    TfrmSavePresetDialog dialog(presenter_);
    dialog.Bind(unit_);
    dialog.show();

    EXPECT_EQ(dialog.windowTitle(), "Save Preset");
    const QStringList labels = LabelTexts(dialog);
    EXPECT_TRUE(labels.contains("Save Current Configuration as Preset:"))
        << labels.join('|').toStdString();
    EXPECT_TRUE(labels.contains("Preset Name"));
    EXPECT_EQ(dialog.saveButton()->text(), "&Save");
    EXPECT_EQ(dialog.cancelButton()->text(), "&Cancel");
    EXPECT_EQ(dialog.grab().toImage().pixelColor(2, 2), QColor(205, 215, 227));
    // Asserted rather than expected, because the lines below use entries of the list by index.
    ASSERT_EQ(dialog.cmbPresets()->count(), 4);
    EXPECT_EQ(dialog.cmbPresets()->itemText(3), "Preset 4");
    EXPECT_EQ(dialog.cmbPresets()->currentIndex(), 0);
    EXPECT_EQ(dialog.edtName()->text(), Name(1));

    // Index 2 is preset 3, the one saved above, and choosing it must replace the text in the name
    // edit.
    dialog.cmbPresets()->setCurrentIndex(2);
    EXPECT_EQ(dialog.edtName()->text(), "Board");

    dialog.edtName()->clear();
    QTest::keyClicks(dialog.edtName(), QStringLiteral("Front of House"));
    // No leaves the dialog open with the typed name, so the same button can be pressed again for
    // the Yes round.
    presenter_.scriptAnswer(kBoxResultNo);
    dialog.saveButton()->click();
    ExpectOneWarning("Saving will overwrite existing preset.\r\nContinue saving?");
    EXPECT_EQ(Name(3), "Board") << "No keeps the preset";
    EXPECT_TRUE(dialog.isVisible());

    presenter_.scriptAnswer(kBoxResultYes);
    dialog.saveButton()->click();
    EXPECT_EQ(Name(3), "Front of House");
    EXPECT_TRUE(Has(3));
    EXPECT_FALSE(Has(1));
    EXPECT_FALSE(dialog.isVisible());
    // Yes both stores the preset and closes the dialog as accepted; after No it was still visible.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// What a user types into a preset name and what the edit keeps.
struct TypedName {
    const char* typed;
    const char* kept;
};

// Types `text` key by key; keys beyond ASCII come as the keyboard gives them, with
// their character only.
void TypeKeys(QWidget* widget, const QString& text) {
    for (const QChar key : text) {
        // Below 0x80 a character fits the char overload of keyClick. Others are sent with an
        // unknown key code and their text, so an edit can judge them only by the text.
        if (key.unicode() < 0x80)
            QTest::keyClick(widget, key.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(key),
                                Qt::NoModifier);
    }
}

TEST_F(PresetsTest, PresetNamesKeepOnlyLettersDigitsSpacesAndDashes) {
    // Refused characters vanish singly and the rest closes up: "a_b.c-d" loses the underscore and
    // the dot and becomes "abc-d". Spaces are not trimmed, which is why "rger " keeps its last
    // one. In the final row the first 16 letters, A to P, remain.
    const TypedName cases[] = {
        {"Lobby, Room #2!", "Lobby Room 2"},
        {"a_b.c-d", "abc-d"},
        {"\"Q&A\" (12:30)", "QA 1230"},
        {"Mixed-Case 09 zZ", "Mixed-Case 09 zZ"},
        {"\xc3\xa4rger \xe2\x82\xac", "rger "},  // letters beyond A-Z count as punctuation
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOP"},  // 16 at most
    };
    // Neither window is bound to a unit here; the rule on characters belongs to the edit itself.
    TfrmPresets presets(presenter_);
    TfrmSavePresetDialog dialog(presenter_);
    presets.show();
    dialog.show();
    for (const TypedName& row : cases) {
        // Both windows use the same kind of edit and must treat every row alike.
        for (PresetNameEdit* edit : {presets.nameEdit(1), dialog.edtName()}) {
            edit->clear();
            TypeKeys(edit, QString::fromUtf8(row.typed));
            EXPECT_EQ(edit->text(), QString::fromUtf8(row.kept)) << row.typed;
        }
    }
    // The keys refused said what a name takes; so does the field's tool tip.
    const QString rule = "Names take only the letters A-Z, the digits 0-9, spaces and \"-\".";
    for (PresetNameEdit* edit : {presets.nameEdit(1), dialog.edtName()}) {
        EXPECT_EQ(edit->toolTip(), rule);
        EXPECT_EQ(testing_support::TakenCharactersShown(*edit), rule);
    }
    // Editing keys still edit.
    PresetNameEdit* edit = dialog.edtName();
    // Backspace at the end leaves "Hal", then Home and Delete take the first letter, giving "al".
    edit->setText(QStringLiteral("Hall"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Home);
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), "al");
    // Pasting would bring in anything.
    QApplication::clipboard()->setText(QStringLiteral("a.b"));
    // The clipboard text holds letters the edit would accept if typed, yet the paste as a whole is
    // refused and "al" stays.
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "al");
}

}  // namespace
}  // namespace shell::test
