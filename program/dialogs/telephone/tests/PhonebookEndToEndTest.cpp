// The phone book dialog on a served Q45 that unitsim plays and that keeps its phone
// book: an entry added reaches the unit's wire and is the unit's after a reconnect.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "program/dialogs/shared/tests/ServedUnitTest.h"
#include "program/dialogs/telephone/TfrmEditPhonebookEntry.h"
#include "program/dialogs/telephone/TfrmPhonebook.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace std::chrono_literals;
using namespace TANDUServeLib;
using client::check;

class PhonebookEndToEndTest : public ServedUnitTest {
  protected:
    static QStringList Names(TfrmPhonebook& form) {
        auto* list = form.findChild<QTreeWidget*>(QStringLiteral("lvPhonebook"));
        QStringList names;
        for (int i = 0; list != nullptr && i < list->topLevelItemCount(); ++i)
            names << list->topLevelItem(i)->text(0) + "|" + list->topLevelItem(i)->text(1) + "|" +
                         list->topLevelItem(i)->text(2);
        return names;
    }
};

TEST_F(PhonebookEndToEndTest, AnAddedEntryReachesTheUnitAndIsListedAfterAReconnect) {
    std::vector<std::string> arguments = WireLogArguments();
    arguments.insert(arguments.end(), {"--phonebook", "Front Desk=5551234"});
    client::testing::SimulatedUnit sim("Q45", arguments);
    ASSERT_TRUE(Connect(sim, [&] { return PhoneBookEntries() == 1; }))
        << "the unit online with its phone book";

    {
        TfrmPhonebook form(presenter_);
        form.SetUnit(unit_);
        form.show();
        EXPECT_EQ(Names(form), QStringList({"|Front Desk|5551234"}));
        form.ExecEntryEditor = [](TfrmEditPhonebookEntry& editor) {
            editor.findChild<QLineEdit*>(QStringLiteral("edtName"))->setText("Lab");
            editor.findChild<QLineEdit*>(QStringLiteral("edtNumber"))->setText("#77,1");
            editor.findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
        };
        form.findChild<QPushButton*>(QStringLiteral("btnAdd"))->click();
        EXPECT_EQ(Names(form), QStringList({"|Front Desk|5551234", "1|Lab|#77,1"}));
        // "#77,1" as the command carries it, four characters to a word.
        ASSERT_TRUE(WaitFor([&] { return !ReceivedHex(kdp::cmd::PHONEBOOKADD).empty(); }));
        EXPECT_NE(ReceivedHex(kdp::cmd::PHONEBOOKADD).back().find("2337372c31"), std::string::npos);
    }
    check(unit_.AsyncDisconnect());

    // A unit object that knows nothing of the first reads the unit's own phone book.
    ASSERT_TRUE(Connect(sim, [&] { return PhoneBookEntries() == 2; })) << "the unit online again";
    TfrmPhonebook again(presenter_);
    again.SetUnit(unit_);
    EXPECT_EQ(Names(again), QStringList({"|Front Desk|5551234", "1|Lab|#77,1"}));
    EXPECT_TRUE(presenter_.boxes.empty());
}

}  // namespace
}  // namespace dialogs::test
