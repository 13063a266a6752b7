#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QLocale>
#include <QTimeEdit>
#include <QTimeZone>

#include "program/dialogs/admin/TfrmPreferences.h"
#include "program/dialogs/admin/TimeZoneTable.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/tests/UnitCareFixture.h"
#include "server/core/kdp/KDPCommandIds.h"

namespace dialogs::test {
namespace {

using namespace TANDUServeLib;
using client::check;

// The offset is the hours and minutes in seconds, with the sign applied to both: +05:45 gives 5 *
// 3600 + 45 * 60 = 20700. The -00:30 row matters because a sign taken from the hour number would
// be lost on zero. Text without a complete bracketed offset gives 0.
TEST(TimeZoneTableTest, OffsetsFollowTheSignCharacter) {
    const std::vector<std::pair<QString, int>> cases = {
        {"(GMT-07:00) Arizona", -25200},      {"(GMT+05:45) Kathmandu", 20700},
        {"(GMT-03:30) Newfoundland", -12600}, {"(GMT-00:30) Somewhere", -1800},
        {"(GMT+00:30) Elsewhere", 1800},      {"(GMT) Greenwich Mean Time", 0},
        {"(GMT+05:30 no closing bracket", 0}, {"No offset at all", 0},
        {"(GMT+13:00) Nuku'alofa", 46800},
    };
    for (const auto& [display, seconds] : cases)
        EXPECT_EQ(TimeZoneTable::OffsetSeconds(display), seconds) << display.toStdString();
}

TEST(TimeZoneTableTest, EntriesRunEastAndFindTheirZones) {
    const auto& entries = TimeZoneTable::Entries();
    ASSERT_GT(entries.size(), 10u);
    // Neighbours may be equal, as several zones share an offset, but may not step back west.
    for (std::size_t i = 1; i < entries.size(); ++i)
        EXPECT_LE(TimeZoneTable::OffsetSeconds(entries[i - 1].display),
                  TimeZoneTable::OffsetSeconds(entries[i].display));
    const int berlin = TimeZoneTable::IndexOfZone("Europe/Berlin");
    // Must hold before the cast below, since -1 for an unknown zone would turn into a huge index.
    ASSERT_GE(berlin, 0);
    EXPECT_TRUE(entries[static_cast<std::size_t>(berlin)].display.startsWith("(GMT+01:00)"));
    EXPECT_EQ(TimeZoneTable::IndexOfZone("Nowhere/Atlantis"), -1);
}

TEST(RegionalClockTest, TheClockTextIgnoresThePCsRegionalSettings) {
    const QLocale before;
    // German writes the day first and with dots, so text that followed the default locale would
    // differ from the fixed month/day/year form. March 4 makes a swap of day and month visible.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(TfrmPreferences::ClockText(QDate(2026, 3, 4), QTime(7, 8, 9)), "03/04/2026 07:08:09");
    const auto parsed = TfrmPreferences::ParseClock("12/31/2025 23:59:58");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->date(), QDate(2025, 12, 31));
    EXPECT_EQ(parsed->time(), QTime(23, 59, 58));
    QLocale::setDefault(before);
}

// Opens the dialog on the fixture's unit and reads values back past the form; OpenQ45() has to
// come first.
class RegionalSettingsTest : public UnitCareFixture {
  protected:
    std::unique_ptr<TfrmPreferences> Open() {
        auto form = std::make_unique<TfrmPreferences>(presenter_);
        form->SetUnit(unit_);
        form->show();
        RunPendingEvents();
        return form;
    }
    // Takes the getter as a pointer to a member, so one helper serves the text properties that
    // share this signature.
    QString UnitText(HRESULT (ITANDUUnitObjProxy::*getter)(platform::UString*) const) {
        platform::UString text;
        check((unit_.*getter)(&text));
        return QString::fromStdU16String(text);
    }
    // Picks the first zone whose text begins with the given start. The activated signal is emitted
    // by hand because setCurrentIndex does not send it. A start that matches nothing is recorded
    // as a failure, and the test carries on.
    void ChooseZone(TfrmPreferences& form, const QString& start) {
        auto* zones = Child<QComboBox>(form, "cmbTimeZone");
        for (int i = 0; i < zones->count(); ++i) {
            if (!zones->itemText(i).startsWith(start)) continue;
            zones->setCurrentIndex(i);
            Q_EMIT zones->activated(i);
            return;
        }
        ADD_FAILURE() << "no zone " << start.toStdString();
    }
};

TEST_F(RegionalSettingsTest, OpensOnTheUnitsZoneAndWritesTheChosenOffset) {
    OpenQ45();
    check(unit_.put_Time1(u"10.0.0.5"));
    // A shortened name must still find its full entry. The offset alone would not do, since
    // Arizona has -07:00 too.
    check(unit_.put_TimeZoneName(u"(GMT-07:00) Mount"));
    RunPendingEvents();
    auto form = Open();
    EXPECT_EQ(form->windowTitle(), "Regional Settings");
    EXPECT_EQ(Child<QComboBox>(*form, "cmbTimeZone")->currentText(),
              "(GMT-07:00) Mountain Time (US & Canada)");
    EXPECT_FALSE(Child<controls::ImageToggleButton>(*form, "btnLocalTime")->Down());
    EXPECT_EQ(Child<QLineEdit>(*form, "edtTimeServer")->text(), "10.0.0.5");
    EXPECT_FALSE(Child<QDateEdit>(*form, "dtpDate")->isEnabled());
    EXPECT_FALSE(form->Changed());

    ChooseZone(*form, "(GMT+05:45)");
    form->accept();
    EXPECT_FALSE(form->isVisible());
    std::int32_t zone = 0;
    check(unit_.get_TimeZone(&zone));
    EXPECT_EQ(zone, 20700);
    EXPECT_EQ(UnitText(&ITANDUUnitObjProxy::get_TimeZoneName), "(GMT+05:45) Kathmandu");
    EXPECT_EQ(UnitText(&ITANDUUnitObjProxy::get_Time1), "10.0.0.5");
}

TEST_F(RegionalSettingsTest, ALocalClockGoesToTheUnitInItsOwnFormUnderAnyLocale) {
    OpenQ45();
    // The zero address puts the unit on its local clock, which is what enables the pickers.
    check(unit_.put_Time1(u"0.0.0.0"));
    RunPendingEvents();
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    auto form = Open();
    auto* date = Child<QDateEdit>(*form, "dtpDate");
    EXPECT_TRUE(date->isEnabled());
    date->setDate(QDate(2026, 2, 3));
    Child<QTimeEdit>(*form, "dtpTime")->setTime(QTime(4, 5, 6));
    q_.link->ClearSent();
    form->accept();
    QLocale::setDefault(before);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(presenter_.boxes.empty());
    // The unit takes its clock as seconds of the text it was given.
    ASSERT_TRUE(q_.link->Settle());
    std::vector<std::uint32_t> clocks;
    // Packets that merely ask for the clock are skipped; those that set it carry the seconds as
    // their first argument.
    for (const auto& packet : q_.link->Sent(kdp::cmd::UCLOCK))
        if (!packet->IsRequest()) clocks.push_back(packet->GetArg(0));
    // Read as UTC, so the picked time must arrive as picked, without a shift by the PC's time zone
    // or by the German locale.
    const QDateTime expected(QDate(2026, 2, 3), QTime(4, 5, 6), QTimeZone::utc());
    EXPECT_EQ(clocks,
              std::vector<std::uint32_t>{static_cast<std::uint32_t>(expected.toSecsSinceEpoch())});
}

TEST_F(RegionalSettingsTest, APickedDateDropsTheTimeServerAndOkThenWarns) {
    OpenQ45();
    check(unit_.put_Time1(u"10.0.0.5"));
    RunPendingEvents();
    auto form = Open();
    Child<QDateEdit>(*form, "dtpDate")->setDate(QDate(2026, 5, 6));
    EXPECT_EQ(Child<QLineEdit>(*form, "edtTimeServer")->text(), "0.0.0.0");
    EXPECT_TRUE(form->Changed());
    form->accept();
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(presenter_.boxes.size(), 1u);
    EXPECT_EQ(presenter_.boxes[0].text, "Enter a valid time server IP address");
    EXPECT_EQ(presenter_.boxes[0].caption, "Warning");
    EXPECT_EQ(UnitText(&ITANDUUnitObjProxy::get_Time1), "10.0.0.5");
}

TEST_F(RegionalSettingsTest, OfflineThePickersStayOffAndNoClockIsWritten) {
    // Opened offline: the local clock is on, yet the pickers stay greyed, unlike online with the
    // same zero address.
    OpenQ45(false);
    check(unit_.put_Time1(u"0.0.0.0"));
    VariantBool daylight;
    check(unit_.get_Daylight(&daylight));
    const bool daylightBefore = daylight.isTrue();
    auto form = Open();
    EXPECT_TRUE(Child<controls::ImageToggleButton>(*form, "btnLocalTime")->Down());
    EXPECT_FALSE(Child<QDateEdit>(*form, "dtpDate")->isEnabled());
    EXPECT_FALSE(Child<QTimeEdit>(*form, "dtpTime")->isEnabled());
    // Gives the save something to write, which shows that OK still stores other settings when it
    // leaves out the clock. The result is compared with the earlier state, as the click flips
    // whatever the unit had.
    Child<controls::ImageToggleButton>(*form, "btnDaylight")->click();
    form->accept();
    EXPECT_FALSE(form->isVisible());
    for (const auto& box : presenter_.boxes) ADD_FAILURE() << box.text.toStdString();
    EXPECT_TRUE(q_.link->Sent(kdp::cmd::UCLOCK).empty());
    check(unit_.get_Daylight(&daylight));
    EXPECT_NE(daylight.isTrue(), daylightBefore);
}

TEST_F(RegionalSettingsTest, YesToTheSaveQuestionStaysOpenWhenTheSaveFails) {
    OpenQ45();
    check(unit_.put_Time1(u"10.0.0.5"));
    RunPendingEvents();
    auto form = Open();
    auto* server = Child<QLineEdit>(*form, "edtTimeServer");
    server->setText("time.example");
    // setText does not emit textEdited, so the signal is sent by hand to stand for typing.
    Q_EMIT server->textEdited(server->text());
    presenter_.scriptAnswer(shell::kBoxResultYes);
    form->reject();
    // The first box is the save question, the second the refusal of the host name, which is not an
    // IP address. Yes must not close the form when the save behind it fails.
    ASSERT_EQ(presenter_.boxes.size(), 2u);
    EXPECT_EQ(presenter_.boxes[0].text, "Save regional settings?");
    EXPECT_EQ(presenter_.boxes[1].text, "Invalid IP Address.");
    EXPECT_TRUE(form->isVisible());
    presenter_.scriptAnswer(shell::kBoxResultNo);
    form->reject();
    EXPECT_FALSE(form->isVisible());
}

}  // namespace
}  // namespace dialogs::test
