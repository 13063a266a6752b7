/*
 * Drives two modal dialogs as a user would, with key presses and clicks, and checks what each
 * leaves behind. The network find tests run against an in-process server: text entered in the
 * dialog goes through a locator proxy, and the tests read the resulting hunts back from the
 * server's side. The new unit tests use a temporary folder for settings, so a saved index can be
 * planted before a dialog is built and read back after OK. Where a blocking show function is
 * tested, the WhenShown callback has to be registered first, because it does the typing and
 * clicking while that function waits.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "idl/TANDUServeLibProxy.h"
#include "platform/tests/TempFolder.h"
#include "program/client/QtExecutor.h"
#include "program/client/ServerError.h"
#include "program/main/TfrmNetworkFind.h"
#include "program/main/TfrmNewUnit.h"
#include "program/shell/SettingsFiles.h"
#include "program/shell/TDLLRes.h"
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
using testing_support::RunEventsUntil;
using testing_support::WhenShown;

// Whether a dialog sits centred on `owner`, to the pixel rounding.
void ExpectCentredOn(const QWidget& dialog, const QWidget& owner) {
    // Both centres include the window frame, so a title bar counts towards the position.
    const QPoint offset = dialog.frameGeometry().center() - owner.frameGeometry().center();
    // The limit applies to the sum of the horizontal and vertical distances: an offset of 2,2
    // gives 4 and passes, while 3,2 gives 5 and fails.
    EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
}

class NetworkFindTest : public ::testing::Test {
  protected:
    NetworkFindTest() {
        testing::application();
        testing::installBuiltResources();
    }

    // Each call asks the server to create another locator object and wraps it in a proxy, so the
    // dialog works through the COM interface rather than on the server's own locator, which
    // Hunts() reads.
    ITANDULocatorProxy Locator() {
        platform::com::ComPtr<platform::com::IDispatch> object;
        check(server_.Create(CLSID_TANDULocator, &object));
        return ITANDULocatorProxy(object);
    }
    std::vector<std::string> Hunts() { return server_.Locator().Hunts(); }

    // Must stay declared before server_, whose initializer uses it. Members are destroyed in
    // reverse, so the executor also outlives the server.
    client::QtExecutor executor_;
    InProcessServer server_{executor_.executor()};
    ScriptedPresenter presenter_;
};

TEST_F(NetworkFindTest, ShowsItsTexts) {
    QWidget owner;
    owner.setGeometry(200, 100, 900, 500);
    owner.show();
    TfrmNetworkFind find(&owner, &presenter_);
    find.show();

    EXPECT_EQ(find.windowTitle(), "Network Find");
    EXPECT_EQ(LabelTexts(find), QStringList{"Enter name or IP address "});
    EXPECT_EQ(find.edtAddress()->maxLength(), 16);
    EXPECT_EQ(find.okButton()->text(), "OK");
    EXPECT_EQ(find.cancelButton()->text(), "Cancel");
    EXPECT_EQ(find.helpContext(), 2);
    // One pixel near the top left corner stands for the dialog's background colour.
    EXPECT_EQ(find.grab().toImage().pixelColor(2, 2), QColor(205, 215, 227));
    ExpectCentredOn(find, owner);

    // The typed text has 18 characters. The address takes 15 and the colon is the 16th, so the
    // final "23" is dropped.
    QTest::keyClicks(find.edtAddress(), QStringLiteral("192.168.100.200:23"));
    EXPECT_EQ(find.edtAddress()->text(), "192.168.100.200:") << "16 characters at most";
}

TEST_F(NetworkFindTest, OkAsksTheLocatorToHuntForTheTextTyped) {
    bool closed = false;
    WhenShown<TfrmNetworkFind>([&](TfrmNetworkFind& find) {
        QTest::keyClicks(find.edtAddress(), QStringLiteral("Boardroom"));
        find.okButton()->click();
        // Visibility is read inside the callback, straight after the click, while the reference to
        // the dialog is still at hand.
        closed = !find.isVisible();
    });
    ShowNetworkFind(Locator(), nullptr, &presenter_);
    EXPECT_TRUE(closed);
    // The hunt may reach the server after the dialog has closed, so events are run until it
    // appears, for at most five seconds.
    ASSERT_TRUE(RunEventsUntil([&] { return !Hunts().empty(); }, 5s));
    EXPECT_EQ(Hunts(), (std::vector<std::string>{"Boardroom"}));
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(NetworkFindTest, EnterWithNoTextKeepsTheDialogOpenAndEnterWithTextHunts) {
    // Stays empty if the callback never runs, which tells that failure apart from a dialog that
    // closed on the empty Enter.
    std::optional<bool> openAfterEmptyEnter;
    WhenShown<TfrmNetworkFind>([&](TfrmNetworkFind& find) {
        QTest::keyClick(find.edtAddress(), Qt::Key_Return);
        // Handles events posted by the key press first, so a close that was merely queued would
        // show up in the check below.
        QCoreApplication::processEvents();
        openAfterEmptyEnter = find.isVisible() && QApplication::activeModalWidget() == &find;
        QTest::keyClicks(find.edtAddress(), QStringLiteral("10.0.0.9"));
        // Key_Enter is the keypad key and Key_Return the main one, so the test covers both.
        QTest::keyClick(find.edtAddress(), Qt::Key_Enter);
    });
    ShowNetworkFind(Locator(), nullptr, &presenter_);
    ASSERT_TRUE(openAfterEmptyEnter.has_value());
    EXPECT_TRUE(*openAfterEmptyEnter);
    ASSERT_TRUE(RunEventsUntil([&] { return !Hunts().empty(); }, 5s));
    EXPECT_EQ(Hunts(), (std::vector<std::string>{"10.0.0.9"})) << "the empty Enter hunted nothing";
}

TEST_F(NetworkFindTest, EscapeAndCancelCloseWithoutAHunt) {
    for (const bool escape : {false, true}) {
        WhenShown<TfrmNetworkFind>([escape](TfrmNetworkFind& find) {
            QTest::keyClicks(find.edtAddress(), QStringLiteral("Hall"));
            if (escape)
                QTest::keyClick(&find, Qt::Key_Escape);
            else
                find.cancelButton()->click();
        });
        ShowNetworkFind(Locator(), nullptr, &presenter_);
    }
    // There is no event to wait for when nothing should happen, so a stray hunt from either pass
    // gets 50 ms to arrive before the list is checked.
    QTest::qWait(50);
    EXPECT_TRUE(Hunts().empty());
}

// New File over two unit types, with its choice in the test's "Settings.ini".
class NewUnitTest : public ::testing::Test {
  protected:
    NewUnitTest() {
        testing::application();
        testing::installFolders(exe_.path());
        testing::installBuiltResources();
    }

    // The order matters: the tests expect index 0 to be Q47 and index 1 to be Q45.
    static std::vector<TfrmNewUnit::UnitChoice> TwoTypes() {
        return {{TDLLRes::kUnitTypeQ47, QStringLiteral("Corvada Q47")},
                {TDLLRes::kUnitTypeQ45, QStringLiteral("Corvada Q45")}};
    }
    static void Save(const QString& index) {
        WriteSetting(QStringLiteral("TfrmNewUnit"), QStringLiteral("DefaultUnitIndex"), index);
    }
    static QString Saved() {
        // The fallback text makes a missing value distinguishable from any saved index.
        return ReadSetting(QStringLiteral("TfrmNewUnit"), QStringLiteral("DefaultUnitIndex"),
                           QStringLiteral("(none)"));
    }

    platform::testing::TempFolder exe_;
};

TEST_F(NewUnitTest, ShowsItsTextsCentredOnTheMainWindow) {
    QWidget owner;
    owner.setGeometry(100, 80, 1000, 560);
    owner.show();
    TfrmNewUnit dialog(TwoTypes(), &owner);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "New File");
    EXPECT_EQ(LabelTexts(dialog), QStringList{"Select document type to create"});
    ASSERT_EQ(dialog.cmbUnits()->count(), 2);
    EXPECT_EQ(dialog.cmbUnits()->itemText(0), "Corvada Q47");
    EXPECT_EQ(dialog.cmbUnits()->itemText(1), "Corvada Q45");
    EXPECT_EQ(dialog.okButton()->text(), "OK");
    EXPECT_EQ(dialog.cancelButton()->text(), "Cancel");
    EXPECT_EQ(dialog.grab().toImage().pixelColor(2, 2), QColor(205, 215, 227));
    ExpectCentredOn(dialog, owner);
}

// The saved index and what the dialog selects and gives on OK.
struct SavedIndex {
    const char* saved;  // null: no value saved
    // -1 means that no entry is selected.
    int selected;
    // 0 means that there is no unit to open.
    int unitType;
    const char* savedAfter;
};

TEST_F(NewUnitTest, TheSavedIndexPreselectsAndOkGivesThatType) {
    // With two entries, only 0 and 1 are valid. "abc" selects 0, and OK then rewrites it as "0";
    // "2" selects nothing, and OK leaves the setting at "2".
    const SavedIndex cases[] = {
        {nullptr, 0, TDLLRes::kUnitTypeQ47, "0"},
        {"1", 1, TDLLRes::kUnitTypeQ45, "1"},
        {"0", 0, TDLLRes::kUnitTypeQ47, "0"},
        {"abc", 0, TDLLRes::kUnitTypeQ47, "0"},  // not a number reads as 0
        {"5", -1, 0, "5"},                       // beyond the list: nothing to open
        {"2", -1, 0, "2"},
        {"-1", -1, 0, "-1"},
    };
    for (const SavedIndex& row : cases) {
        const QString label = QString::fromLatin1(row.saved ? row.saved : "(none)");
        // Clears the previous row's index so that it cannot carry over. Removing a file that does
        // not exist is not an error here.
        WriteSetting(QStringLiteral("TfrmNewUnit"), QStringLiteral("DefaultUnitIndex"), QString());
        std::filesystem::remove(SettingsFilePath().toStdString());
        if (row.saved != nullptr) Save(QString::fromLatin1(row.saved));
        TfrmNewUnit dialog(TwoTypes());
        dialog.show();
        EXPECT_EQ(dialog.cmbUnits()->currentIndex(), row.selected) << label.toStdString();
        dialog.okButton()->click();
        // The result is Accepted even when nothing is selected, so a caller has to look for unit
        // type 0 to know there is nothing to open.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << label.toStdString();
        EXPECT_FALSE(dialog.isVisible()) << "OK always closes";
        EXPECT_EQ(dialog.chosenUnitType(), row.unitType) << label.toStdString();
        EXPECT_EQ(Saved(), QString::fromLatin1(row.savedAfter)) << label.toStdString();
    }
}

TEST_F(NewUnitTest, OkWritesTheChosenIndexForTheNextTime) {
    // Starting from "1" ensures that the "0" read later was written by OK.
    Save(QStringLiteral("1"));
    {
        TfrmNewUnit dialog(TwoTypes());
        dialog.show();
        dialog.cmbUnits()->setCurrentIndex(0);
        dialog.okButton()->click();
        EXPECT_EQ(dialog.chosenUnitType(), TDLLRes::kUnitTypeQ47);
    }
    EXPECT_EQ(Saved(), "0");
    TfrmNewUnit next(TwoTypes());
    // This dialog is never shown, so the saved index must already be applied during construction.
    EXPECT_EQ(next.cmbUnits()->currentIndex(), 0);
}

TEST_F(NewUnitTest, NoEnabledTypeOpensNothing) {
    // Index 0 would be valid for a filled list; with an empty one it still selects nothing.
    Save(QStringLiteral("0"));
    TfrmNewUnit dialog(std::vector<TfrmNewUnit::UnitChoice>{});
    dialog.show();
    EXPECT_EQ(dialog.cmbUnits()->currentIndex(), -1);
    dialog.okButton()->click();
    EXPECT_EQ(dialog.chosenUnitType(), 0);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(NewUnitTest, ShowNewUnitOffersTheLibrarysTypesAndEnterIsOk) {
    const TDLLRes& resources = TDLLRes::instance();
    // Keeps the last index from becoming -1; with one type it is 0.
    ASSERT_GE(resources.UnitTypeCount(), 1);
    const int last = resources.UnitTypeCount() - 1;
    Save(QString::number(last));
    WhenShown<TfrmNewUnit>([&](TfrmNewUnit& dialog) {
        EXPECT_EQ(dialog.cmbUnits()->count(), resources.UnitTypeCount());
        EXPECT_EQ(dialog.cmbUnits()->itemText(last), resources.GetUnitTypeName(last));
        // The key goes to the combo box, not to the OK button, so Enter has to accept the dialog
        // from there.
        QTest::keyClick(dialog.cmbUnits(), Qt::Key_Return);
    });
    EXPECT_EQ(ShowNewUnit(), resources.GetUnitType(last));

    WhenShown<TfrmNewUnit>([](TfrmNewUnit& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(ShowNewUnit(), 0) << "Escape opens nothing";
    WhenShown<TfrmNewUnit>([](TfrmNewUnit& dialog) { dialog.cancelButton()->click(); });
    EXPECT_EQ(ShowNewUnit(), 0);
    // The index stored by the accepted dialog survives both the Escape and the Cancel that
    // followed.
    EXPECT_EQ(Saved(), QString::number(last));
}

}  // namespace
}  // namespace shell::test
