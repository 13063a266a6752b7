/*
 * Drives DialerLogic without a window: movie commands and key presses go in, and the results are
 * read from the unit's state, the packets on its link, and the commands and variables a recording
 * movie has kept. The unit's events arrive through the Qt event loop, so the helpers run that loop
 * after each action or wait for an expected command. The movie's opening state is sent only once
 * it reports the end of its intro, which is why many tests start with StartMovie. A manual clock
 * drives the call time and the date line.
 */
#include <gtest/gtest.h>

#include "program/dialogs/controls/ClockTimer.h"
#include "program/dialogs/telephone/DialerLogic.h"
#include "program/dialogs/telephone/TPhonebook.h"
#include "program/dialogs/telephone/tests/DialerTestSupport.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/tests/QStringPrinting.h"
#include "program/testing/GuiTestSupport.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs {
namespace {

using namespace TANDUServeLib;
using namespace testing;
using client::check;

class DialerLogicTest : public DialerFixture {
  protected:
    // The base has already filled the phone book, so SetUnit finds both entries. It also sends
    // DeviceType at once, which makes that the first recorded command, ahead of anything a test
    // does.
    explicit DialerLogicTest(bool q47 = false) : DialerFixture(q47) {
        dialer_ = std::make_unique<DialerLogic>(movie_, presenter_, clock_);
        EXPECT_TRUE(dialer_->SetUnit(unit_));
    }
    void Click(const char* button) {
        dialer_->MovieCommand(QStringLiteral("click"), QString::fromLatin1(button));
        RunPendingEvents();
    }
    // Keys go in one by one and events run once after the last. '\b' removes the last character
    // and '\r' acts as the on/off key.
    void Type(const QString& keys) {
        for (const QChar key : keys) dialer_->FormKeyPress(key);
        RunPendingEvents();
    }
    // Reports the end of the intro, on which the dialer sends the movie the unit's whole state.
    void StartMovie() {
        dialer_->MovieCommand(QStringLiteral("player"), QStringLiteral("endintro"));
        RunPendingEvents();
    }
    // Waits until the movie's last command is `command`; the unit's events reach the
    // dialer when they come, which may be after the call that raised them returned.
    bool LastCommandBecomes(const QString& command) {
        // Stricter than CommandArrives: a command that follows the expected one makes the wait
        // fail. The empty check comes first because last() must not be called on an empty list.
        return testing_support::RunEventsUntil(
            [&] { return !movie_.commands.isEmpty() && movie_.commands.last() == command; },
            std::chrono::seconds(30));
    }
    // Accepts the command anywhere in the record, even if it was sent before the last action;
    // clear movie_.commands first where that matters.
    bool CommandArrives(const QString& command) {
        return testing_support::RunEventsUntil([&] { return movie_.commands.contains(command); },
                                               std::chrono::seconds(30));
    }
    QString LastCommand() const {
        return movie_.commands.isEmpty() ? QString() : movie_.commands.last();
    }
    // A variable that was never set also reads as empty, so a test that wants to see a line
    // cleared must put text in it first.
    QString Led(int line) const {
        return movie_.variables.value(QStringLiteral("LEDText%1").arg(line));
    }

    // Destroyed before the base's movie, presenter and clock, on which it was built.
    std::unique_ptr<DialerLogic> dialer_;
};

class DialerLogicQ47Test : public DialerLogicTest {
  protected:
    DialerLogicQ47Test() : DialerLogicTest(true) {}
};

TEST_F(DialerLogicTest, PhonebookReadsEntriesAndFindsNumbers) {
    TPhonebook book(unit_);
    // The fixture's two entries. Positions count from 1 and the first is selected at the start,
    // which leaves 0 free to mean "not found" in FindByNumber.
    EXPECT_EQ(book.Count(), 2);
    EXPECT_EQ(book.Current(), 1);
    book.Select(2);
    EXPECT_EQ(book.CurrentName(), "Lobby");
    EXPECT_EQ(book.CurrentNumber(), "5559876");
    // A position outside 1 to 2 is ignored and the earlier selection stays.
    for (const int outside : {0, 3, -1}) {
        book.Select(outside);
        EXPECT_EQ(book.Current(), 2) << outside;
    }
    EXPECT_EQ(book.FindByNumber(QStringLiteral("5551234")), 1);
    // Only the whole number matches: "555123" is the start of entry 1 and still finds nothing, and
    // neither does an empty number.
    EXPECT_EQ(book.FindByNumber(QStringLiteral("555123")), 0);
    EXPECT_EQ(book.FindByNumber(QString()), 0);
}

TEST_F(DialerLogicTest, TheDialStringHoldsAtMost44Characters) {
    Type(QString(44, u'1'));
    EXPECT_EQ(dialer_->DialString().size(), 44);
    // The 45th key is dropped; it neither replaces the last character nor pushes out the first.
    Type(QStringLiteral("2"));
    EXPECT_EQ(dialer_->DialString(), QString(44, u'1'));
    EXPECT_EQ(Led(1), QString(44, u'1'));
    EXPECT_FALSE(TelcoOffHook());
    EXPECT_TRUE(unitLink_.link->Sent(kTelcoDial).empty()) << "nothing dialled on hook";

    // Two backspaces take 44 down to 42, so a full string can still be edited.
    Type(QStringLiteral("\b\b"));
    EXPECT_EQ(dialer_->DialString().size(), 42);
    EXPECT_EQ(Led(1), QString(42, u'1'));
}

TEST_F(DialerLogicTest, TypingANumberOnHookSelectsItsEntry) {
    // The entry is looked up while typing: with the last digit the string equals Lobby's number
    // and entry 2 becomes current.
    Type(QStringLiteral("5559876"));
    EXPECT_EQ(dialer_->Phonebook()->Current(), 2);
    EXPECT_EQ(dialer_->Phonebook()->CurrentName(), "Lobby");
    // Planted text, because an unset line would read as empty too and prove nothing about the
    // clearing.
    movie_.variables[QStringLiteral("LEDText2")] = QStringLiteral("old");
    Type(QStringLiteral("\b"));
    EXPECT_EQ(Led(2), "") << "no entry has the shorter number";
    // The backspace left 555987, so this 6 completes Lobby's number again.
    Type(QStringLiteral("6"));
    Click("btnClear");
    Type(QStringLiteral("6"));
    EXPECT_EQ(dialer_->Phonebook()->Current(), 2);
    // Shows that Clear really emptied the string. It now holds one 6, and the surplus backspaces
    // do nothing. Without the clear it would be 55598766, seven backspaces would leave a 5, and
    // 55551234 would match no entry.
    Type(QStringLiteral("\b\b\b\b\b\b\b5551234"));
    EXPECT_EQ(dialer_->Phonebook()->Current(), 1);
}

TEST_F(DialerLogicTest, OnOffDialsTheStringAndHangsUp) {
    StartMovie();
    Type(QStringLiteral("123"));
    // On hook with a string waiting, on/off takes the line off hook, dials the string and empties
    // it.
    Click("btnOnOff");
    EXPECT_TRUE(TelcoOffHook());
    EXPECT_EQ(DialledText(kTelcoDial), "123");
    EXPECT_EQ(Led(1), "Calling");
    EXPECT_TRUE(dialer_->DialString().isEmpty());
    EXPECT_TRUE(dialer_->OffHook());
    EXPECT_TRUE(CommandArrives(QStringLiteral("SetOnOff|ON||")));

    // Off hook every key is a tone at once.
    unitLink_.link->ClearSent();
    Type(QStringLiteral("#"));
    EXPECT_EQ(DialledText(kTelcoDial), "#");
    EXPECT_TRUE(dialer_->DialString().isEmpty());

    // Planted so that hanging up has something to clear on this line.
    movie_.variables[QStringLiteral("LEDText3")] = QStringLiteral("123");
    // Return is the on/off key: off hook it hangs up and is not sent as a tone.
    Type(QStringLiteral("\r"));
    EXPECT_FALSE(TelcoOffHook());
    EXPECT_EQ(Led(3), "");
    EXPECT_TRUE(LastCommandBecomes(QStringLiteral("SetOnOff|OFF||")))
        << LastCommand().toStdString();
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(DialerLogicQ47Test, VolumeUpStopsAtTheTopOfTheRange) {
    // One below the top on purpose. A step is 2, so the first click would give 19 and is held at
    // 18, which is level 100; the second changes nothing, and the step down gives 16.
    check(unit_.put_Volume(17));
    RunPendingEvents();
    ASSERT_FLOAT_EQ(Volume(), 17);
    Click("btnVolUp");
    EXPECT_FLOAT_EQ(Volume(), 18);
    EXPECT_TRUE(LastCommandBecomes(QStringLiteral("SetMeter|100||")))
        << LastCommand().toStdString();
    Click("btnVolUp");
    EXPECT_FLOAT_EQ(Volume(), 18);
    Click("btnVolDown");
    EXPECT_FLOAT_EQ(Volume(), 16);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(DialerLogicQ47Test, VolumeIndicatorBuckets) {
    EXPECT_EQ(dialer_->VolumeMin(), -14);
    EXPECT_EQ(dialer_->VolumeMax(), 18);
    const struct {
        float volume;
        int level;
    } cases[] = {{18, 100}, {-14, 1}, {-13, 1}, {2, 50}, {3, 50}, {-12, 6}, {19, 0}, {-15, 0}};
    // The level is the percentage of the range, taken in whole steps of 2. For 2 it is (2 + 14) /
    // 32 = 50, and 3 falls in the same step; for -12 it is 2 / 32, cut to 6. The bottom step gives
    // 1, not 0, because 0 is the answer for a volume outside the range.
    for (const auto& c : cases)
        EXPECT_EQ(DialerLogic::VolumeLevel(c.volume, -14, 18, 2), c.level) << c.volume;

    // What the movie is sent when the volume changes.
    for (const float volume : {18.0F, -14.0F, 2.0F}) {
        // The three levels, 100, 1 and 50, differ from each other, so a command left from the
        // round before cannot satisfy the wait.
        check(unit_.put_Volume(volume));
        check(unit_.FireDataChanged(PRP_VOLUME));
        EXPECT_TRUE(LastCommandBecomes(
            QStringLiteral("SetMeter|%1||").arg(DialerLogic::VolumeLevel(volume, -14, 18, 2))))
            << volume << ": " << LastCommand().toStdString();
    }
}

TEST_F(DialerLogicTest, WithoutTheBoxTheControlModeIsForcedToTelephone) {
    check(unit_.put_UsbBobPresent(VariantBool(false)));
    // The click switches the mode to 1 even without the box. The mode is put back to 0 only when
    // the movie starts, and the movie is then sent -1 in place of a mode.
    Click("btnControlMode");
    EXPECT_EQ(dialer_->ControlMode(), 1);
    StartMovie();
    EXPECT_EQ(dialer_->ControlMode(), 0);
    EXPECT_TRUE(CommandArrives(QStringLiteral("SetControlMode|-1|")));
    EXPECT_EQ(movie_.variables.value(QStringLiteral("OutCmd")), "");

    check(unit_.put_UsbBobPresent(VariantBool(true)));
    Click("btnControlMode");
    // With the box present the unit's change event passes the real mode, 1, on to the movie.
    check(unit_.FireDataChanged(PRP_TCCTRLMODE));
    EXPECT_TRUE(LastCommandBecomes(QStringLiteral("SetControlMode|1|")))
        << LastCommand().toStdString();
    EXPECT_EQ(dialer_->ControlMode(), 1);
}

TEST_F(DialerLogicTest, PhoneBookCallOnHookDialsTheEntryOffHookOnlySelectsIt) {
    StartMovie();
    // On hook, a call from the book goes off hook and dials in one action.
    dialer_->MovieCommand(QStringLiteral("PhoneBookCall"), QStringLiteral("Front Desk 5551234"));
    RunPendingEvents();
    EXPECT_TRUE(TelcoOffHook());
    EXPECT_EQ(DialledText(kTelcoDial), "5551234");
    EXPECT_EQ(Led(1), "Calling");

    unitLink_.link->ClearSent();
    // The lower case spelling is accepted as well. The line is already off hook, so the entry
    // becomes current but no digits go into the running call.
    dialer_->MovieCommand(QStringLiteral("phonebookcall"), QStringLiteral("Lobby 5559876"));
    RunPendingEvents();
    EXPECT_EQ(dialer_->Phonebook()->Current(), 2);
    EXPECT_TRUE(unitLink_.link->Sent(kTelcoDial).empty()) << "nothing dialled";
    EXPECT_TRUE(dialer_->DialString().isEmpty());

    // A line the movie was never sent does nothing.
    dialer_->MovieCommand(QStringLiteral("PhoneBookSelect"), QStringLiteral("Nobody 1"));
    RunPendingEvents();
    EXPECT_EQ(dialer_->Phonebook()->Current(), 2);
    // Covers everything since ClearSent, so selecting Lobby sent the unit no packet of any kind
    // either.
    EXPECT_TRUE(unitLink_.link->Sent().empty());
}

TEST_F(DialerLogicTest, PlainSelectionOnHookPutsTheNumberInTheDialString) {
    StartMovie();
    // Unlike PhoneBookCall, a selection only loads the number; it is dialled when the user presses
    // on/off.
    dialer_->MovieCommand(QStringLiteral("PhoneBookSelect"), QStringLiteral("Lobby 5559876"));
    RunPendingEvents();
    EXPECT_EQ(dialer_->DialString(), "5559876");
    EXPECT_EQ(Led(1), "5559876");
    EXPECT_EQ(dialer_->Phonebook()->Current(), 2);
    EXPECT_FALSE(TelcoOffHook());
}

TEST_F(DialerLogicTest, StartSendsTheUnitsStateInOrder) {
    // Sent by SetUnit, before the movie has started.
    EXPECT_EQ(movie_.commands.value(0), "DeviceType|RIRIDIZU9V|");
    // Without the box the expected control mode command is -1.
    check(unit_.put_UsbBobPresent(VariantBool(false)));
    // Volume, name and output channel are read from the unit, so the expected list follows its
    // defaults instead of repeating them.
    float volume = Volume();
    platform::UString name;
    check(unit_.get_Name(&name));
    std::int16_t channel = 0;
    EGroup group{};
    check(unit_.get_VolumeChannel(&channel));
    check(unit_.get_VolumeGroup(&group));
    // Only what the start itself sends may remain, because the whole list is compared, order
    // included.
    movie_.commands.clear();

    StartMovie();
    // The line is on hook and mute is not reported, so neither SetOnOff nor SetMute appears; the
    // Q47 test below has both on and expects them.
    EXPECT_EQ(
        movie_.commands,
        (QStringList{
            QStringLiteral("SetMeter|%1||").arg(DialerLogic::VolumeLevel(volume, -65, 20, 2)),
            "SetControlMode|-1|", "ClearPhoneBook|||", "AddPhoneBook|Front Desk 5551234||",
            "AddPhoneBook|Lobby 5559876||",
            QStringLiteral("ShowStatus|%1: Online|true|").arg(QString::fromStdU16String(name)),
            "ShowOutputSel|true|" + shell::GroupToLetter(group) + QString::number(channel)}));
    EXPECT_EQ(Led(1), "");
    EXPECT_EQ(dialer_->PhonebookLines(), (QStringList{"Front Desk 5551234", "Lobby 5559876"}));
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(DialerLogicQ47Test, StartOnAQ47ShowsNoOutputChoice) {
    EXPECT_EQ(movie_.commands.value(0), "DeviceType|ZAVIDORO7D|");
    check(TelcoRx().put_TelcoEnable(TGL_ON));
    check(unit_.put_Mute(TGL_ON));
    RunPendingEvents();
    // The changes above may have sent commands of their own; after this, the ones found must come
    // from the start.
    movie_.commands.clear();
    StartMovie();
    EXPECT_TRUE(movie_.commands.contains(QStringLiteral("SetOnOff|ON||")));
    EXPECT_TRUE(movie_.commands.contains(QStringLiteral("SetMute|ON||")));
    // A Q47 gets false and no channel, where a Q45 gets true and its group letter and number.
    EXPECT_EQ(movie_.commands.last(), "ShowOutputSel|false|");
}

TEST_F(DialerLogicTest, UsbControlModeDialsThroughUsbInputHookFlashStaysTelephone) {
    check(unit_.put_UsbBobPresent(VariantBool(true)));
    Click("btnControlMode");
    ASSERT_EQ(dialer_->ControlMode(), 1);
    unitLink_.link->ClearSent();
    Type(QStringLiteral("42"));
    Click("btnOnOff");
    // In mode 1 the string goes out as the USB dial command to the USB input group, and the
    // telephone line stays on hook.
    EXPECT_EQ(SentTo(kUsbDial, kGroupUsbIn), 1u);
    EXPECT_EQ(DialledText(kUsbDial), "42");
    EXPECT_TRUE(unitLink_.link->Sent(kTelcoDial).empty());
    EXPECT_FALSE(TelcoOffHook()) << "the telephone channel's line is not the one used";

    // The hook flash ignores the mode and still goes to the telephone receive group.
    Click("btnFlashHook");
    EXPECT_EQ(SentTo(kdp::cmd::HOOK, kGroupTelcoRx), 1u);
    EXPECT_TRUE(presenter_.boxes.empty());
}

TEST_F(DialerLogicTest, PhonebookChangeSendsTheBookAgain) {
    StartMovie();
    movie_.commands.clear();
    // Added last but listed between Front Desk and Lobby: the book is in order of name, so a
    // change can shift positions and the whole list is sent anew.
    check(Book().AddEntry(0, u"Kitchen", u"200"));
    const QStringList book{"ClearPhoneBook|||", "AddPhoneBook|Front Desk 5551234||",
                           "AddPhoneBook|Kitchen 200||", "AddPhoneBook|Lobby 5559876||"};
    EXPECT_TRUE(testing_support::RunEventsUntil(
        [&] {
            // Compares only the last four commands, so anything sent before the complete list does
            // not matter. The size check keeps the start position from going negative.
            return movie_.commands.size() >= 4 &&
                   movie_.commands.mid(movie_.commands.size() - 4) == book;
        },
        std::chrono::seconds(30)))
        << movie_.commands.join('\n').toStdString();
}

TEST_F(DialerLogicTest, DialTimerShowsTheCallTimeOffHookAndTheDateOnHook) {
    StartMovie();
    // The manual clock moves only when told to, and FireDue then runs the timers that have fallen
    // due; one without the other shows nothing.
    clock_.advance(DialerLogic::kDialTimerInterval);
    controls::ClockTimer::FireDue();
    EXPECT_FALSE(Led(1).isEmpty()) << "date and time on hook";
    EXPECT_FALSE(Led(1).startsWith(QStringLiteral("Call Time")));

    Click("btnOnOff");
    ASSERT_TRUE(TelcoOffHook());
    // 65 seconds are 1 minute and 5 seconds, shown as 00:01:05. The server's call timing reads the
    // same clock, so no real waiting is needed.
    clock_.advance(std::chrono::seconds(65));
    controls::ClockTimer::FireDue();
    EXPECT_EQ(Led(1), "Call Time 00:01:05");

    // A number typed on hook is not overwritten.
    Click("btnOnOff");
    Type(QStringLiteral("7"));
    // A stale number on the third line: the timer clears it on hook while leaving the typed 7 on
    // the first line alone.
    movie_.variables[QStringLiteral("LEDText3")] = QStringLiteral("5551234");
    clock_.advance(DialerLogic::kDialTimerInterval);
    controls::ClockTimer::FireDue();
    EXPECT_EQ(Led(1), "7");
    EXPECT_EQ(Led(3), "");
}

TEST_F(DialerLogicTest, MuteAndSwitchButtons) {
    StartMovie();
    check(unit_.put_Mute(TGL_OFF));
    RunPendingEvents();
    // Key names are matched without regard to case. Mute was switched off above, so the click must
    // turn it on.
    Click("BTNMUTE");
    EOnOffToggle mute = TGL_OFF;
    check(unit_.get_Mute(&mute));
    EXPECT_EQ(mute, TGL_ON);
    EXPECT_TRUE(LastCommandBecomes(QStringLiteral("SetMute|ON||"))) << LastCommand().toStdString();
    EXPECT_TRUE(dialer_->Muted());

    bool closed = false;
    // The logic does not close anything itself; the switch key calls this hook and leaves the
    // closing to its owner.
    dialer_->OnClose = [&] { closed = true; };
    Click("btnSwitch");
    EXPECT_TRUE(closed);
}

TEST_F(DialerLogicTest, DialKeys) {
    // The comma, backspace and return count as dial keys along with the digits, star and pound;
    // plus, minus, period, blank and letters are refused.
    for (const QChar key : QStringLiteral("0123456789*#,\b\r"))
        EXPECT_TRUE(DialerLogic::IsDialKey(key)) << int(key.unicode());
    for (const QChar key : QStringLiteral("aZ -+."))
        EXPECT_FALSE(DialerLogic::IsDialKey(key)) << int(key.unicode());
}

}  // namespace
}  // namespace dialogs
