#include "program/dialogs/admin/TfrmPreferences.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/admin/TimeZoneTable.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ModalUnitDialog.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// Stands for "no time server" in the unit's Time1 value: Load reads it as local time, Save writes
// it for local time, and TimeServerMissing refuses it when a server is wanted.
const QString kNoServer = QStringLiteral("0.0.0.0");

QString Text(const platform::UString& text) {
    return QString::fromStdU16String(text);
}

}  // namespace

// Pads each part with zeros to a fixed width: 5 February 2024, 15:07:09 becomes "02/05/2024
// 15:07:09", which the first format of ParseClock reads back.
QString TfrmPreferences::ClockText(const QDate& date, const QTime& time) {
    // Built from the numbers, so no locale can change a separator or the order.
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    return two(date.month()) + QLatin1Char('/') + two(date.day()) + QLatin1Char('/') +
           QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0')) + QLatin1Char(' ') +
           two(time.hour()) + QLatin1Char(':') + two(time.minute()) + QLatin1Char(':') +
           two(time.second());
}

// Tries the formats in turn and takes the first that fits the whole trimmed text. "2/5/2024
// 3:07:09 PM" fits only the AP format and gives 15:07:09; "02/05/2024 15:07" falls through to the
// last one and gets zero seconds. Text that fits none yields nullopt, which the caller must
// handle.
std::optional<QDateTime> TfrmPreferences::ParseClock(const QString& text) {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    for (const QString& format :
         {QStringLiteral("MM/dd/yyyy HH:mm:ss"), QStringLiteral("M/d/yyyy H:mm:ss"),
          QStringLiteral("M/d/yyyy h:mm:ss AP"), QStringLiteral("MM/dd/yyyy HH:mm")}) {
        const QDateTime value = us.toDateTime(text.trimmed(), format);
        if (value.isValid()) return value;
    }
    return std::nullopt;
}

TfrmPreferences::TfrmPreferences(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmPreferences"));
    setWindowTitle(QStringLiteral("Regional Settings"));
    setProperty("helpContext", kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);

    auto* column = new QVBoxLayout(this);
    grpPages_ = new controls::PageButtonGroup(this);
    grpPages_->AddButton(QStringLiteral("btnTime"), QStringLiteral("Date / Time"));
    auto* pages = new QStackedWidget(this);
    grpPages_->SetPages(pages);
    column->addWidget(grpPages_);
    column->addWidget(pages);
    auto* page = new QWidget(pages);
    page->setObjectName(QStringLiteral("tshtTime"));
    pages->addWidget(page);
    auto* form = new QFormLayout(page);
    btnLocalTime_ = LevelButtons::Switch(QStringLiteral("btnLocalTime"), page);
    form->addRow(QStringLiteral("Use Local Time"), btnLocalTime_);
    lblLocalTime_ = new QLabel(QStringLiteral("Local Time"), page);
    lblLocalTime_->setObjectName(QStringLiteral("lblLocalTime"));
    auto* pickers = new QHBoxLayout;
    dtpDate_ = new QDateEdit(page);
    dtpDate_->setObjectName(QStringLiteral("dtpDate"));
    dtpDate_->setCalendarPopup(true);
    dtpTime_ = new QTimeEdit(page);
    dtpTime_->setObjectName(QStringLiteral("dtpTime"));
    dtpTime_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    pickers->addWidget(dtpDate_);
    pickers->addWidget(dtpTime_);
    form->addRow(lblLocalTime_, pickers);
    lblTimeServer_ = new QLabel(QStringLiteral("IP Address of Time Server"), page);
    lblTimeServer_->setObjectName(QStringLiteral("lblTimeServer"));
    edtTimeServer_ = new QLineEdit(page);
    edtTimeServer_->setObjectName(QStringLiteral("edtTimeServer"));
    form->addRow(lblTimeServer_, edtTimeServer_);
    cmbTimeZone_ = new QComboBox(page);
    cmbTimeZone_->setObjectName(QStringLiteral("cmbTimeZone"));
    cmbTimeZone_->addItems(TimeZoneTable::Displays());
    form->addRow(QStringLiteral("Time Zone"), cmbTimeZone_);
    btnDaylight_ = LevelButtons::Switch(QStringLiteral("btnDaylight"), page);
    form->addRow(QStringLiteral("Use Daylight Savings"), btnDaylight_);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Without auto-default, Enter in a field doesn't press either button, so it can't save or
    // discard by accident.
    for (QPushButton* button : {ok, cancel}) button->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    column->addLayout(buttons);

    // Both slots are virtual, so these connections reach this class's accept and reject with their
    // checks and questions.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    btnLocalTime_->OnClick = [this] {
        SetChanged();
        ApplyLocalTime(btnLocalTime_->Down());
    };
    // These two signals also fire when code sets a new value, so DateOrTimeEdited has to test
    // loading_ itself.
    connect(dtpDate_, &QDateEdit::dateChanged, this, [this] { DateOrTimeEdited(); });
    connect(dtpTime_, &QTimeEdit::timeChanged, this, [this] { DateOrTimeEdited(); });
    // textEdited and activated come only from the user, so filling the field or the list from code
    // doesn't mark a change.
    connect(edtTimeServer_, &QLineEdit::textEdited, this, [this] { SetChanged(); });
    connect(cmbTimeZone_, &QComboBox::activated, this, [this] { SetChanged(); });
    btnDaylight_->OnClick = [this] { SetChanged(); };
    // The hand shows over the buttons (a disabled one shows no cursor of its own).
    for (QAbstractButton* button : findChildren<QAbstractButton*>())
        button->setCursor(Qt::PointingHandCursor);
    connect(&unit_, &client::TTANDUUnit::DataChanged, this, [this](EPropertyOrd ordinal) {
        if (ordinal == PRP_REALTIMECLOCK) ShowUnitClock();
    });
}

TfrmPreferences::~TfrmPreferences() {
    shell::SaveFormTempPosition(*this);
}

// A null unit leaves the dialog unbound; showEvent then closes it. Loading comes after binding
// because Load reads through unit_ and may wait for its DataChanged signal.
void TfrmPreferences::SetUnit(const Unit& unit) {
    if (!unit) return;
    unit_.bind(unit);
    Load();
}

void TfrmPreferences::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Without a unit there is nothing to set.
    if (!unit_.isBound()) QTimer::singleShot(0, this, [this] { QDialog::reject(); });
}

// Fills every control from the unit and throws when a call is refused, so callers need to be ready
// for that. The PC's time is only a starting value until the unit's clock arrives.
void TfrmPreferences::Load() {
    const Unit unit = unit_.object();
    grpPages_->SetItemIndex(0);
    // Held to the end of the function; otherwise setting the pickers would count as an edit and
    // overwrite the server address with 0.0.0.0.
    LoadingFlag::Hold hold(loading_);
    const QDateTime now = QDateTime::currentDateTime();
    dtpDate_->setDate(now.date());
    dtpTime_->setTime(now.time());
    VariantBool comm;
    check(unit.get_HasComm(&comm));
    // Must be known before ApplyLocalTime below, which uses it to decide whether the pickers may
    // be enabled.
    comm_ = comm.isTrue();
    // The clock arrives through DataChanged either way.
    platform::UString clock;
    if (comm_)
        check(unit.GetRealTimeClock(VariantBool(true), &clock));
    else
        check(unit.FireDataChanged(PRP_REALTIMECLOCK));
    platform::UString server;
    check(unit.get_Time1(&server));
    ApplyLocalTime(Text(server) == kNoServer);
    edtTimeServer_->setText(Text(server));
    VariantBool daylight;
    check(unit.get_Daylight(&daylight));
    btnDaylight_->SetDown(daylight.isTrue());
    platform::UString zoneName;
    check(unit.get_TimeZoneName(&zoneName));
    const QString name = Text(zoneName);
    const QStringList displays = TimeZoneTable::Displays();
    int index = -1;
    // Save stores at most kZoneNameLength (31) characters of the display text, so a 40-character
    // entry comes back cut and can only be found by its beginning. The first match wins. An empty
    // name is left out because every string starts with it.
    if (!name.isEmpty()) {
        for (int i = 0; i < displays.size() && index < 0; ++i)
            if (displays[i].startsWith(name, Qt::CaseSensitive)) index = i;
    }
    // With no match by name, the PC's own zone is taken, and if the table lacks that too, the
    // second entry.
    if (index < 0) index = TimeZoneTable::IndexOfZone(QTimeZone::systemTimeZoneId());
    if (index < 0) index = 1;
    cmbTimeZone_->setCurrentIndex(index);
    // Cleared last, so a load that throws halfway leaves the flag as it was.
    changed_ = false;
}

// Keeps the two time sources exclusive: with `on` the server field is disabled and the pickers are
// enabled if there is a connection; without it the server field is open and the pickers are
// closed.
void TfrmPreferences::ApplyLocalTime(bool on) {
    btnLocalTime_->SetDown(on);
    if (comm_) {
        lblLocalTime_->setEnabled(on);
        dtpDate_->setEnabled(on);
        dtpTime_->setEnabled(on);
    } else {
        // Without a connection the unit's clock cannot be set.
        lblLocalTime_->setEnabled(false);
        dtpDate_->setEnabled(false);
        dtpTime_->setEnabled(false);
    }
    edtTimeServer_->setEnabled(!on);
    lblTimeServer_->setEnabled(!on);
}

// Runs when the unit reports PRP_REALTIMECLOCK. Text that can't be parsed leaves the pickers as
// they are, and the hold keeps the new values from being taken for the user's edit.
void TfrmPreferences::ShowUnitClock() {
    if (!unit_.isBound()) return;
    client::runServerCommand(presenter_, [&] {
        platform::UString clock;
        check(unit_.object().GetRealTimeClock(VariantBool(false), &clock));
        const auto value = ParseClock(Text(clock));
        if (!value) return;
        LoadingFlag::Hold hold(loading_);
        dtpDate_->setDate(value->date());
        dtpTime_->setTime(value->time());
    });
}

// A clock set by hand rules out a time server, so the address goes back to 0.0.0.0.
void TfrmPreferences::DateOrTimeEdited() {
    if (loading_) return;
    SetChanged();
    edtTimeServer_->setText(kNoServer);
}

// True, after a warning, when local time is off but the field still holds 0.0.0.0. Callers must
// then stop closing, since saving that address would make the unit read as set to local time.
bool TfrmPreferences::TimeServerMissing() {
    if (btnLocalTime_->Down() || edtTimeServer_->text().trimmed() != kNoServer) return false;
    presenter_.showModal({QStringLiteral("Enter a valid time server IP address"),
                          QStringLiteral("Warning"),
                          shell::BoxStyle::fromFlags(shell::kBoxFlagsWarning)});
    edtTimeServer_->setFocus();
    return true;
}

// Writes the values one after another, announcing each group with FireDataChanged. A refused call
// ends the sequence, and what was written before it stays in the unit. Returns false in that case.
bool TfrmPreferences::Save() {
    const Unit unit = unit_.object();
    // Only the stored name is cut; the offset below is looked up with the full text of the entry.
    const QString zoneName = cmbTimeZone_->currentText().left(kZoneNameLength);
    const bool local = btnLocalTime_->Down();
    const bool saved = client::runServerCommand(presenter_, [&] {
        VariantBool comm;
        // Asked afresh, since the connection may have changed since Load; without one the clock is
        // skipped and the other settings are still written.
        check(unit.get_HasComm(&comm));
        if (local && comm.isTrue()) {
            check(unit.put_Clock(ClockText(dtpDate_->date(), dtpTime_->time()).toStdU16String()));
            check(unit.FireDataChanged(PRP_CLOCK));
        }
        check(unit.put_Time1((local ? kNoServer : edtTimeServer_->text()).toStdU16String()));
        check(unit.FireDataChanged(PRP_TIME1));
        check(unit.put_Daylight(VariantBool(btnDaylight_->Down())));
        check(unit.FireDataChanged(PRP_DAYLIGHT));
        check(unit.put_TimeZoneName(zoneName.toStdU16String()));
        check(unit.put_TimeZone(TimeZoneTable::OffsetSeconds(cmbTimeZone_->currentText())));
        check(unit.FireDataChanged(PRP_TIMEZONE));
    });
    if (!saved && dtpDate_->isEnabled()) dtpDate_->setFocus();
    return saved;
}

void TfrmPreferences::accept() {
    if (!unit_.isBound()) {
        QDialog::accept();
        return;
    }
    if (TimeServerMissing()) return;
    if (changed_ && !Save()) {
        // Part of the values may have been written, so the controls are read again to show what
        // the unit now holds. The user's edits are replaced and the dialog stays open.
        client::runServerCommand(presenter_, [&] { Load(); });
        return;
    }
    QDialog::accept();
}

// Yes saves and then closes, No closes without writing, and Cancel returns to the dialog. Nothing
// is asked when nothing changed or no unit is bound.
void TfrmPreferences::reject() {
    if (changed_ && unit_.isBound()) {
        const int answer = presenter_.showModal(
            {QStringLiteral("Save regional settings?"), QStringLiteral("Confirm"),
             shell::BoxStyle::fromFlags(shell::kBoxFlagsQuestion | shell::kBoxFlagsYesNoCancel)});
        if (answer == shell::kBoxResultCancel) return;
        // A failed save keeps the dialog open, as it does for OK.
        if (answer == shell::kBoxResultYes && (TimeServerMissing() || !Save())) return;
    }
    QDialog::reject();
}

void ShowRegionalSettings(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                          shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ModalUnitDialog<TfrmPreferences>::Show(unit, presenter, parent);
}

}  // namespace dialogs
