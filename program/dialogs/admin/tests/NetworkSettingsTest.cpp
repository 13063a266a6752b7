/*
 * Checks the communication settings dialog and its user and password prompt at three levels. Plain
 * tests run tables of entries through the static functions of NetworkSettingsRules and
 * TfrmSetUserPassword, one test drives the password form alone, and the fixture tests open the
 * dialog on a Q45 unit and compare what the form shows with what the unit holds and what its link
 * sent. The presenter records the message boxes and returns scripted answers, so an answer has to
 * be scripted before the call that asks. A test that counts sent commands clears the link after
 * its setup, or the setup's own writes would count too.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>

#include "program/dialogs/admin/NetworkSettingsRules.h"
#include "program/dialogs/admin/TfrmNetworkSettings.h"
#include "program/dialogs/admin/TfrmSetUserPassword.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedRectangle.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "program/testing/GuiTestSupport.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;
using Rules = NetworkSettingsRules;
using Field = Rules::Field;

// The accepted baseline that the rule cases alter. The zero DNS address passes here because DNS is
// left off; the case that switches it on fails with this same address. Zero filters pass as unused
// ones do.
Rules::Entries GoodEntries() {
    Rules::Entries entries;
    entries.name = "ROOM1";
    entries.ipAddress = "192.168.1.20";
    entries.subnet = "255.255.255.0";
    entries.gateway = "192.168.1.1";
    entries.dnsAddress = "0.0.0.0";
    entries.filters = {"0.0.0.0", "0.0.0.0", "0.0.0.0", "0.0.0.0"};
    return entries;
}

// Each case alters the baseline and names the outcome. Since a change touches just the entries
// under test, a failure points at one rule; the cases that break several entries test the order of
// the checks or what DHCP exempts.
TEST(NetworkSettingsRulesTest, EntriesAreCheckedInOrderAndTheFirstFailureIsTold) {
    struct Case {
        const char* what;
        std::function<void(Rules::Entries&)> change;
        QString message;  // empty: accepted
        bool warning;
        Field field;
    };
    const std::vector<Case> cases = {
        {"good entries", [](Rules::Entries&) {}, {}, false, Field::Name},
        {"a digit first", [](Rules::Entries& e) { e.name = "1ROOM"; },
         "Numbers are not allowed in the first position of a network name.", false, Field::Name},
        {"a gateway name", [](Rules::Entries& e) { e.name = "-GW"; },
         "A minus sign (-) in the first position of a network name is only for gateway use.", true,
         Field::Name},
        {"an empty name, left to the unit",
         [](Rules::Entries& e) { e.name.clear(); },
         {},
         false,
         Field::Name},
        {"the zero address", [](Rules::Entries& e) { e.ipAddress = "0.0.0.0"; },
         "Invalid IP Address", false, Field::IPAddress},
        {"no address at all", [](Rules::Entries& e) { e.ipAddress = "192.168.1"; },
         "Invalid IP Address", false, Field::IPAddress},
        {"the all-ones mask", [](Rules::Entries& e) { e.subnet = "255.255.255.255"; },
         "Invalid Subnet", false, Field::Subnet},
        {"a gap in the mask", [](Rules::Entries& e) { e.subnet = "255.0.255.0"; }, "Invalid Subnet",
         false, Field::Subnet},
        {"no gateway", [](Rules::Entries& e) { e.gateway = "0.0.0.0"; }, {}, false, Field::Name},
        {"a broadcast gateway", [](Rules::Entries& e) { e.gateway = "192.168.1.255"; },
         "Invalid Gateway Address", false, Field::Gateway},
        {"DNS on without a server", [](Rules::Entries& e) { e.dns = true; }, "Invalid DNS Address",
         false, Field::DNSAddress},
        {"a filter of a network", [](Rules::Entries& e) { e.filters[2] = "10.0.0.255"; },
         "Invalid IP Filter 3", false, Field::Filter3},
        {"DHCP leaves the greyed addresses alone",
         [](Rules::Entries& e) {
             // With DHCP off these values would fail: a zero address, a mask with a gap, an
             // unreadable gateway and DNS without a server. Acceptance therefore shows that DHCP
             // exempts the address entries as a group.
             e.dhcp = true;
             e.ipAddress = "0.0.0.0";
             e.subnet = "255.0.255.0";
             e.gateway = "nonsense";
             e.dns = true;
         },
         {},
         false,
         Field::Name},
        {"the name before the addresses",
         [](Rules::Entries& e) {
             // Both entries are bad; the name's message must win because the name is checked
             // first.
             e.name = "9";
             e.ipAddress = "0.0.0.0";
         },
         "Numbers are not allowed in the first position of a network name.", false, Field::Name},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that one case's change can't leak into the next.
        Rules::Entries entries = GoodEntries();
        c.change(entries);
        const auto failure = Rules::Validate(entries);
        // An accepted case has no failure object, so its warning and field columns are not
        // compared. The streamed text below is evaluated just when the expectation fails, which is
        // when there is a failure to dereference.
        if (c.message.isEmpty()) {
            EXPECT_FALSE(failure) << failure->message.toStdString();
            continue;
        }
        // Has to be an ASSERT: the lines below dereference the result, which is empty when
        // validation passed.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->message, c.message);
        EXPECT_EQ(failure->warning, c.warning);
        EXPECT_EQ(failure->field, c.field);
    }
}

TEST(NetworkSettingsRulesTest, ReadOutsAndKeys) {
    // Letters are raised to upper case and whatever is not A-Z, 0-9 or a minus sign drops out: the
    // underscore, the space and the accented letter go, which leaves "A-BC9".
    EXPECT_EQ(Rules::FilterHostText("a-b_c 9é"), "A-BC9");
    // Seventeen letters are cut to the first fifteen, A to O.
    EXPECT_EQ(Rules::FilterHostText("ABCDEFGHIJKLMNOPQ"), "ABCDEFGHIJKLMNO");
    // Backspace has to pass the key filter, or the field could not be corrected from the keyboard.
    // A refused key comes back as a null QChar.
    EXPECT_EQ(Rules::FilterHostKey('\b'), QChar('\b'));
    EXPECT_TRUE(Rules::FilterHostKey('.').isNull());
    // The pairs sit on the edges of the bands: 95 and 110 are still Excellent, 111 already falls
    // to Poor, 89 down to 60 is Fair and 59 is Poor. A higher number is thus not always a better
    // link.
    const std::vector<std::pair<int, QString>> qualities = {
        {95, "95 Excellent"}, {110, "110 Excellent"}, {111, "111 Poor"},
        {89, "89 Fair"},      {60, "60 Fair"},        {59, "59 Poor"}};
    for (const auto& [quality, text] : qualities) EXPECT_EQ(Rules::LinkQualityText(quality), text);
    // 9600 has no entry of its own, so the trip through the index ends at 57600, while 115200
    // survives the round trip.
    EXPECT_EQ(Rules::ControlBaud(Rules::ControlBaudIndex(9600)), 57600);
    EXPECT_EQ(Rules::ControlBaud(Rules::ControlBaudIndex(115200)), 115200);
    EXPECT_EQ(Rules::CameraBaudIndex(38400), 0);
    // A combo box without a selection has index -1, which must come back as -1 and not be used to
    // look up a rate.
    EXPECT_EQ(Rules::CameraBaud(-1), -1);
    // The limit between a busy and a free channel lies above -60 and no higher than -55; a
    // stronger signal means busy.
    EXPECT_TRUE(Rules::ScanBusy(-55));
    EXPECT_FALSE(Rules::ScanBusy(-60));
}

// The checks run blank, then spaces, then mismatch. The "ad min" row breaks two rules, a space and
// a differing confirmation, and must get the complaint about spaces. An empty complaint means
// accepted, and the comparison of the two passwords heeds case.
TEST(SetUserPasswordTest, EntriesAreCheckedInOrder) {
    struct Case {
        QString user, password, confirm;
        bool allowBlank;
        QString complaint;
    };
    const std::vector<Case> cases = {
        {"", "secret", "secret", false, "User name or password can not be blank"},
        {"admin", "", "", false, "User name or password can not be blank"},
        {"", "", "", true, ""},
        {"ad min", "secret", "other", false, "User name and password can not contain spaces"},
        {"admin", "sec ret", "sec ret", false, "User name and password can not contain spaces"},
        {"admin", "secret", "secreT", false, "New password and confirm password don't match!"},
        {"admin", "secret", "secret", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user.toStdString() + "/" + c.password.toStdString());
        EXPECT_EQ(TfrmSetUserPassword::Check(c.user, c.password, c.confirm, c.allowBlank),
                  c.complaint);
    }
}

TEST(SetUserPasswordTest, TheFormMasksLimitsAndKeepsItsEntriesUntilTheyPass) {
    // Qt needs its application object before the first widget is built, and this test has no
    // fixture to create it.
    shell::testing::application();
    shell::test::ScriptedPresenter presenter;
    TfrmSetUserPassword form(presenter);
    // Fill puts the password in both password fields, so an untouched form already agrees with
    // itself; the last argument limits the length of the user name.
    form.Fill("User Name and Password", "admin", "secret", 12);
    form.show();
    EXPECT_EQ(form.windowTitle(), "User Name and Password");
    auto* password = Child<QLineEdit>(form, "edtPassword");
    auto* confirm = Child<QLineEdit>(form, "edtConfirm");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(confirm->text(), "secret");
    EXPECT_EQ(Child<QLineEdit>(form, "edtUser")->maxLength(), 12);
    confirm->setText("secreT");
    form.accept();
    // A refused accept() must leave the form open, as the user has to correct the entry that was
    // complained about.
    EXPECT_TRUE(form.isVisible());
    ASSERT_EQ(presenter.boxes.size(), 1u);
    EXPECT_EQ(presenter.boxes[0].text, "New password and confirm password don't match!");
    EXPECT_EQ(presenter.boxes[0].caption, "Error");
    confirm->setText("secret");
    password->setText("secret");
    form.accept();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.Password(), "secret");
}

// Opens the dialog on the unit that OpenQ45() prepared, so a test calls that first. Type and the
// child widgets stand for the user's side, while Commands and Name look at the unit's side, past
// the form, to prove that a value really arrived or did not.
class NetworkSettingsTest : public UnitCareFixture {
  protected:
    // The unit is bound before the form is shown, and pending events run before it is handed back,
    // so a test starts with the values loaded.
    std::unique_ptr<TfrmNetworkSettings> Open() {
        auto form = std::make_unique<TfrmNetworkSettings>(presenter_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    // setText replaces the whole entry at once and sends no key events, so the filtering of single
    // keys is not exercised here; TypeText does that.
    void Type(TfrmNetworkSettings& form, const char* field, const QString& text) {
        auto* edit = Child<QLineEdit>(form, field);
        edit->setText(text);
    }
    // The unit's protocol commands for each value, in the order they left.
    std::vector<std::uint16_t> Commands() {
        // Waits for the link to settle, since packets may still be under way after a save. It is
        // an EXPECT because gtest's ASSERT macros can't be used in a function that returns a
        // value.
        EXPECT_TRUE(q_.link->Settle());
        std::vector<std::uint16_t> commands;
        for (const auto& packet : q_.link->Sent()) commands.push_back(packet->GetCommand());
        return commands;
    }
    // A unit with a fixed address whose every entry passes the dialog's checks.
    void FixedAddress() {
        check(unit_.put_DHCP(VariantBool(false)));
        check(unit_.put_DNS(VariantBool(false)));
        check(unit_.put_IPAddr(u"10.1.2.3"));
        check(unit_.put_Subnet(u"255.255.255.0"));
        check(unit_.put_Gateway(u"10.1.2.1"));
        // The unit numbers its filters from 1 to 4, unlike the array of the rules, which starts at
        // 0.
        for (std::int16_t i = 1; i <= 4; ++i) check(unit_.put_IPFilter(i, u"0.0.0.0"));
        RunPendingEvents();
    }
    QString Name() {
        platform::UString name;
        check(unit_.get_Name(&name));
        return QString::fromStdU16String(name);
    }
};

TEST_F(NetworkSettingsTest, OpensOnTheUnitsValuesAndOkWithoutChangesSendsNothing) {
    OpenQ45();
    // accept() validates the entries even when nothing was edited, so the unit needs values that
    // pass; otherwise OK would end in a message box.
    FixedAddress();
    // Drops the packets of the setup, so that an empty command list afterwards means that opening
    // and accepting sent no command.
    q_.link->ClearSent();
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Communication Settings");
    EXPECT_EQ(form->property("helpContext").toInt(), 32);
    EXPECT_EQ(Child<QLineEdit>(*form, "edtHost")->text(), Name());
    EXPECT_EQ(Child<QLineEdit>(*form, "edtIPAddress")->text(), "10.1.2.3");
    EXPECT_TRUE(Child<QLineEdit>(*form, "edtIPAddress")->isEnabled());
    EXPECT_FALSE(Child<QGroupBox>(*form, "grpCameraPort")->isVisible());
    EXPECT_FALSE(form->Changed());
    form->accept();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_TRUE(Commands().empty());
    EXPECT_TRUE(presenter_.boxes.empty());
}

// Greek typed into the device name vanished key by key without a word.
TEST_F(NetworkSettingsTest, TheDeviceNameSaysWhatItTakesWhenAKeyIsRefused) {
    OpenQ45();
    auto form = Open();
    auto* host = Child<QLineEdit>(*form, "edtHost");
    const QString rule = "The device name takes only the letters A-Z, the digits 0-9 and \"-\".";
    EXPECT_EQ(host->toolTip(), rule);
    host->clear();
    host->setFocus();
    // Accepted keys are raised to upper case as they arrive and must not bring up the hint.
    testing_support::TypeText(host, "ab-1");
    EXPECT_EQ(host->text(), "AB-1");
    EXPECT_EQ(testing_support::TakenCharactersShown(*host), "");
    // A refused key leaves the text as it was and shows the same rule as the tool tip.
    testing_support::TypeText(host, "Γ");
    EXPECT_EQ(host->text(), "AB-1");
    EXPECT_EQ(testing_support::TakenCharactersShown(*host), rule);
    form->reject();
}

TEST_F(NetworkSettingsTest, DhcpGreysTheAddressesAndTheUnitsReportDoesToo) {
    OpenQ45();
    check(unit_.put_DHCP(VariantBool(false)));
    // DNS is switched on so that its address field starts out enabled; otherwise its greying by
    // DHCP could not be told from the greying by DNS.
    check(unit_.put_DNS(VariantBool(true)));
    RunPendingEvents();
    auto form = Open();
    auto* dhcp = Child<controls::ImageToggleButton>(*form, "btnDHCP");
    EXPECT_TRUE(Child<QLineEdit>(*form, "edtDNSAddress")->isEnabled());
    dhcp->click();
    for (const char* name : {"edtIPAddress", "edtSubnet", "edtGateway", "edtDNSAddress"})
        EXPECT_FALSE(Child<QLineEdit>(*form, name)->isEnabled()) << name;
    EXPECT_FALSE(Child<controls::ImageToggleButton>(*form, "btnDNS")->isEnabled());
    EXPECT_TRUE(form->Changed());
    form->reject();
    presenter_.scriptAnswer(shell::kBoxResultNo);
    form->reject();

    // Another client switches DHCP off: the fields open again, nothing counts as changed.
    check(unit_.put_DHCP(VariantBool(true)));
    RunPendingEvents();
    auto again = Open();
    EXPECT_FALSE(Child<QLineEdit>(*again, "edtIPAddress")->isEnabled());
    // The write changes the unit and the fired property tells its listeners, as a change from
    // elsewhere would. The open form is not touched directly.
    check(unit_.put_DHCP(VariantBool(false)));
    check(unit_.FireDataChanged(PRP_IPDHCP));
    // The change reaches the form as an event.
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] { return Child<QLineEdit>(*again, "edtIPAddress")->isEnabled(); },
        std::chrono::seconds(30)));
    // The DNS field opens as well because the unit still has DNS on from the start of the test;
    // the first form's click on DHCP was not saved.
    EXPECT_TRUE(Child<QLineEdit>(*again, "edtDNSAddress")->isEnabled());
    // Values that arrive from the unit become the new starting point, so closing now would have
    // nothing to ask about.
    EXPECT_FALSE(again->Changed());
}

TEST_F(NetworkSettingsTest, SavesInOrderAndAsksToReboot) {
    OpenQ45();
    FixedAddress();
    auto form = Open();
    Type(*form, "edtHost", "BOARDROOM");
    Type(*form, "edtIPAddress", "192.168.7.10");
    Type(*form, "edtSubnet", "255.255.0.0");
    Type(*form, "edtGateway", "192.168.7.1");
    Type(*form, "edtIPFilter2", "10.0.0.1");
    // Index 2 is the entry for 115200, which the unit must report after the save.
    Child<QComboBox>(*form, "cmbBaud")->setCurrentIndex(2);
    q_.link->ClearSent();
    // The reboot question is asked inside accept(), so its answer has to be waiting before that
    // call.
    presenter_.scriptAnswer(shell::kBoxResultYes);
    form->accept();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Name(), "BOARDROOM");
    platform::UString text;
    check(unit_.get_IPFilter(2, &text));
    EXPECT_EQ(text, u"10.0.0.1");
    std::int32_t baud = 0;
    check(unit_.get_BaudRate(&baud));
    EXPECT_EQ(baud, 115200);
    // Only what changed leaves, in the order of the save: name, address, mask, gateway,
    // filter, baud.
    const std::vector<std::uint16_t> commands = Commands();
    std::vector<std::uint16_t> distinct;
    // Folds neighbouring repeats only: 8, 8, 21 becomes 8, 21, but 8, 21, 8 stays as it is, so a
    // command out of order still shows.
    for (std::uint16_t command : commands)
        if (distinct.empty() || distinct.back() != command) distinct.push_back(command);
    // LABEL, the address, mask and gateway commands, the filters' record block, BAUD,
    // then the reboot the user agreed to.
    EXPECT_EQ(distinct, (std::vector<std::uint16_t>{8, 21, 22, 23, 18, 2, kdp::cmd::RESET}));
    // A changed fixed address needs a reboot; "Yes" reboots the unit.
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text,
              "Device must be rebooted for changes to take affect. Reboot device?");
    EXPECT_EQ(presenter_.boxes[0].caption, "Confirm");
    EXPECT_EQ(presenter_.boxes[0].style.icon, shell::BoxIcon::Information);
    // Counted on the full list, because the folding above would hide a second reset sent right
    // after the first.
    EXPECT_EQ(q_.link->Sent(kdp::cmd::RESET).size(), 1u);
}

TEST_F(NetworkSettingsTest, AnInvalidEntryOrARefusalKeepsTheDialogOpenWithTheEntries) {
    OpenQ45();
    FixedAddress();
    auto form = Open();
    Type(*form, "edtSubnet", "255.0.255.0");
    // Moves to the other page, so that the return to page 0 below can come only from the failed
    // check bringing the faulty field into view.
    Child<QStackedWidget>(*form, "pgcCommunications")->setCurrentIndex(1);
    form->accept();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Invalid Subnet");
    EXPECT_EQ(Child<QStackedWidget>(*form, "pgcCommunications")->currentIndex(), 0);
    // The faulty text is fully selected, so the next key typed replaces it.
    EXPECT_EQ(Child<QLineEdit>(*form, "edtSubnet")->selectedText(), "255.0.255.0");

    // With DHCP on the greyed gateway is not looked at but still written: the unit's own
    // check refuses it and the save stops there.
    Type(*form, "edtSubnet", "255.255.255.0");
    Child<controls::ImageToggleButton>(*form, "btnDHCP")->click();
    // The name is written before the gateway and stays in the unit although the save then fails: a
    // refused save is not rolled back. The filter comes after the gateway and so must keep its old
    // value.
    Type(*form, "edtHost", "LOBBY");
    Type(*form, "edtGateway", "10.1.2");
    Type(*form, "edtIPFilter1", "10.0.0.7");
    presenter_.boxes.clear();
    form->accept();
    RunPendingEvents();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    // The full stop tells the two sources apart: the dialog's own rule says "Invalid IP Address"
    // without one, so this text is the unit's refusal.
    EXPECT_EQ(presenter_.boxes[0].text, "Invalid IP Address.");
    EXPECT_EQ(presenter_.boxes[0].caption, "Error");
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->Changed());
    EXPECT_EQ(Child<QLineEdit>(*form, "edtGateway")->text(), "10.1.2");
    EXPECT_EQ(Child<QLineEdit>(*form, "edtIPFilter1")->text(), "10.0.0.7");
    EXPECT_EQ(Name(), "LOBBY");
    platform::UString filter;
    check(unit_.get_IPFilter(1, &filter));
    EXPECT_EQ(filter, u"0.0.0.0") << "nothing after the refusal is written";
}

TEST_F(NetworkSettingsTest, CancelAsksAboutChangesAndCancelKeepsThem) {
    OpenQ45();
    auto form = Open();
    Type(*form, "edtHost", "FOYER");
    // Cancel answers the question, not the dialog: the form stays open with the edit in place.
    // Answering No further down closes it and drops the edit.
    presenter_.scriptAnswer(shell::kBoxResultCancel);
    form->reject();
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Save communication settings?");
    EXPECT_EQ(presenter_.boxes[0].style.buttons, shell::BoxButtons::YesNoCancel);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(Child<QLineEdit>(*form, "edtHost")->text(), "FOYER");
    presenter_.scriptAnswer(shell::kBoxResultNo);
    form->reject();
    EXPECT_FALSE(form->isVisible());
    EXPECT_NE(Name(), "FOYER");
}

TEST_F(NetworkSettingsTest, TheRadioPageActsAtOnceAndShowsResults) {
    OpenQ45();
    auto form = Open();
    auto* frequency = Child<QComboBox>(*form, "cmbFrequency");
    frequency->setCurrentIndex(4);
    // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so the
    // test emits it to stand for the pick.
    Q_EMIT frequency->activated(4);
    std::int16_t table = 0;
    check(unit_.get_FreqTable(&table));
    // The table number is one more than the combo index: index 4 is table 5.
    EXPECT_EQ(table, 5);
    auto* led = Child<controls::LedRectangle>(*form, "ledScan");
    // Renders the LED and samples its centre, which checks the colour actually painted and not
    // just a stored state.
    const auto ledPixel = [&] {
        return led->grab().toImage().pixelColor(led->width() / 2, led->height() / 2);
    };
    // -55 counts as busy and paints red; -70 is below the limit and paints green.
    form->ShowScanResult(-55);
    EXPECT_EQ(Child<QLabel>(*form, "lblScan")->text(), "-55 dBm");
    EXPECT_EQ(ledPixel(), QColor(255, 0, 0));
    form->ShowScanResult(-70);
    EXPECT_EQ(Child<QLabel>(*form, "lblScan")->text(), "-70 dBm");
    EXPECT_EQ(ledPixel(), QColor(0, 255, 0));
    // Choosing a frequency starts a new assessment.
    Q_EMIT frequency->activated(4);
    EXPECT_TRUE(Child<QLabel>(*form, "lblScan")->text().isEmpty());
    EXPECT_FALSE(led->Active());

    form->ShowRadioStats(95, -40, 3);
    EXPECT_EQ(Child<QLabel>(*form, "lblLinkQuality")->text(), "95 Excellent");
    EXPECT_EQ(Child<QLabel>(*form, "lblRSSI")->text(), "-40");
    EXPECT_EQ(Child<QLabel>(*form, "lblPacketError")->text(), "3");
    auto* stats = Child<controls::ImageToggleButton>(*form, "btnRadioStats");
    // Brings the button down first, whatever state it opened in, so that the next click is sure to
    // release it; releasing it clears the read-outs.
    if (!stats->Down()) stats->click();
    stats->click();
    EXPECT_TRUE(Child<QLabel>(*form, "lblLinkQuality")->text().isEmpty());
    // The frequency went to the unit at once, so it leaves nothing for OK to save or Cancel to ask
    // about.
    EXPECT_FALSE(form->Changed());
}

TEST_F(NetworkSettingsTest, UserAndPasswordGoToTheUnitOnOk) {
    OpenQ45();
    auto form = Open();
    QString seenUser;
    // Takes the place of the modal prompt, which would otherwise block the test. The entries are
    // handed back through the references, and true stands for OK in the prompt.
    form->AskUserPassword = [&](QString& user, QString& password) {
        seenUser = user;
        user = "tech";
        password = "s3cret";
        return true;
    };
    Child<QPushButton>(*form, "btnUserPassword")->click();
    platform::UString user;
    // Read right after the click, without accept() on the settings dialog: the prompt's OK alone
    // sends the user name to the unit.
    check(unit_.get_TelnetUser(&user));
    EXPECT_EQ(user, u"tech");
}

}  // namespace
}  // namespace dialogs::test
