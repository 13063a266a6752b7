/*
 * Builds the controls for the telephone set, the RJ 11 pin out, the two headset gains and the USB
 * mode, and ties them to a unit's properties. The build methods create the widgets and must both
 * run before Connect, which dereferences them. A change by the user goes through Send, which
 * writes the property, fires the matching data change and carries along a method that reads the
 * value back. The Show methods go the other way, from unit to controls, and hold the loading flag
 * meanwhile so that filling a control is not taken for a change by the user.
 */
#include "program/dialogs/telephone/HeadsetConfiguration.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>
#include <functional>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ServerWrite.h"
#include "program/dialogs/telephone/HeadsetPinouts.h"
#include "program/dialogs/telephone/TelephoneSets.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

HeadsetConfiguration::HeadsetConfiguration(shell::MessageBoxPresenter& presenter,
                                           LoadingFlag& loading, const Unit& unit)
    : presenter_(presenter), loading_(loading), unit_(unit) {}

// The coarse form differs in its labels, its increment setting and its starting value of 6. Both
// forms offer -12 to 9 dB in steps of 3. The widgets belong to parent.
void HeadsetConfiguration::BuildHeadset(QWidget& parent, QGridLayout& grid, bool coarse) {
    cmbTelephoneSet_ = new QComboBox(&parent);
    cmbTelephoneSet_->setObjectName(QStringLiteral("cmbTelephoneSet"));
    TelephoneSets::Fill(*cmbTelephoneSet_);
    cmbRJ11Out_ = new QComboBox(&parent);
    cmbRJ11Out_->setObjectName(QStringLiteral("cmbRJ11Out"));
    HeadsetPinouts::Fill(*cmbRJ11Out_);
    auto gainEdit = [&parent, coarse](const QString& name) {
        auto* edit = new controls::TbsSpinEdit(&parent);
        edit->setObjectName(name);
        edit->SetMinValue(-12);
        edit->SetMaxValue(9);
        edit->SetIncrement(3);
        if (coarse) edit->SetIncOnly(true);
        edit->SetPrecision(0);
        edit->SetUnitText(QStringLiteral(" dB"));
        if (coarse) edit->SetValue(6);
        return edit;
    };
    edtSpeakerGain_ = gainEdit(QStringLiteral("edtSpeakerGain"));
    edtMicGain_ = gainEdit(QStringLiteral("edtMicGain"));
    const QString gainPrefix = coarse ? QStringLiteral("Coarse ") : QString();
    grid.addWidget(new QLabel(QStringLiteral("Telephone Set"), &parent), 0, 0);
    grid.addWidget(cmbTelephoneSet_, 0, 1);
    grid.addWidget(new QLabel(QStringLiteral("RJ 11 Pin Out"), &parent), 1, 0);
    grid.addWidget(cmbRJ11Out_, 1, 1);
    grid.addWidget(new QLabel(gainPrefix + QStringLiteral("Speaker Gain"), &parent), 2, 0);
    grid.addWidget(edtSpeakerGain_, 2, 1);
    grid.addWidget(new QLabel(gainPrefix + QStringLiteral("Mic Gain"), &parent), 3, 0);
    grid.addWidget(edtMicGain_, 3, 1);
}

void HeadsetConfiguration::BuildUsbMode(QWidget& parent, QHBoxLayout& row, QObject& owner) {
    btnStandardUSBMode_ = LevelButtons::Toggle(QStringLiteral("Standard USB Mode"),
                                               QStringLiteral("btnStandardUSBMode"), &parent,
                                               LevelButtons::kButtonUp, LevelButtons::kButtonDown);
    btnOfficeComm_ = LevelButtons::Toggle(QStringLiteral("Office Communicator/Lync Mode"),
                                          QStringLiteral("btnOfficeComm"), &parent,
                                          LevelButtons::kButtonUp, LevelButtons::kButtonDown);
    // The group belongs to owner, while the buttons belong to parent.
    auto* usbMode = new QButtonGroup(&owner);
    usbMode->setExclusive(true);
    usbMode->addButton(btnStandardUSBMode_);
    usbMode->addButton(btnOfficeComm_);
    row.addWidget(btnStandardUSBMode_);
    row.addWidget(btnOfficeComm_);
}

// The handlers use this object, so it must live as long as the controls can call them. The context
// ends only the two combo box connections; OnChange and OnClick are plain callbacks and do not
// depend on it.
void HeadsetConfiguration::Connect(QObject& context) {
    QObject::connect(cmbTelephoneSet_, &QComboBox::activated, &context, [this](int index) {
        // Send tests the flag as well, but this return also keeps ApplyCustomState from running
        // during a load.
        if (loading_) return;
        Send(
            [&] {
                // The position in the list is the value written, and ShowTelephoneSet uses the
                // value read as a position, so the order of the filled entries must match the
                // unit's numbering.
                check(unit_.put_TELSET(static_cast<std::int16_t>(index)));
                // Fired after the write, so that whoever reads the property in response finds the
                // new value.
                check(unit_.FireDataChanged(PRP_TELSET));
            },
            [this] { ShowTelephoneSet(); });
        // Runs whatever Send returned, because the choice decides which controls are enabled, and
        // the pin out and gains are then read again.
        ApplyCustomState();
    });
    QObject::connect(cmbRJ11Out_, &QComboBox::activated, &context, [this](int index) {
        Send(
            [&] {
                // As with the telephone set, the list position is cast straight to the enum, so
                // the entries must stand in the enum's order.
                check(unit_.put_HeadsetPinout(static_cast<EHeadsetPinout>(index)));
                check(unit_.FireDataChanged(PRP_HEADSETCONF));
            },
            [this] { ShowHeadsetConf(); });
    });
    // One handler serves both gains; the member pointer selects which property is written.
    auto gainChanged = [this](controls::TbsSpinEdit* edit,
                              platform::com::HRESULT (ITANDUUnitObjProxy::*put)(std::int16_t)
                                  const) {
        edit->OnChange = [this, edit, put] {
            // The edit's value is rounded up to a whole number: 4.2 gives 5 and -4.5 gives -4.
            const auto gain = static_cast<std::int16_t>(std::ceil(edit->Value()));
            // The write captures gain by reference, so it has to run before Send returns.
            Send(
                [&] {
                    check((unit_.*put)(gain));
                    check(unit_.FireDataChanged(PRP_HEADSETCONF));
                },
                [this] { ShowHeadsetConf(); });
        };
    };
    gainChanged(edtSpeakerGain_, &ITANDUUnitObjProxy::put_HeadsetGainSpk);
    gainChanged(edtMicGain_, &ITANDUUnitObjProxy::put_HeadsetGainMic);
    auto usbModeClicked = [this] {
        // Both buttons share this handler. It looks at one button only, relying on the exclusive
        // group: if the standard button is not down, the mode is USB.
        const ETCCtrlMode mode = btnStandardUSBMode_->Down() ? TCCTRLMODE_TELCO : TCCTRLMODE_USB;
        Send(
            [&] {
                check(unit_.put_TCCtrlMode(mode));
                check(unit_.FireDataChanged(PRP_TCCTRLMODE));
            },
            [this] { ShowUsbMode(); });
    };
    btnStandardUSBMode_->OnClick = usbModeClicked;
    btnOfficeComm_->OnClick = usbModeClicked;
}

// Joins the two conditions under which there is nothing to write, a load in progress and no bound
// unit, so the handlers need not test for a unit.
bool HeadsetConfiguration::Send(const std::function<void()>& write,
                                const std::function<void()>& reread) {
    return ServerWrite::Send(presenter_, loading_ || !unit_, write, reread);
}

void HeadsetConfiguration::ShowTelephoneSet() {
    {
        // The inner block ends this hold before ApplyCustomState, which reaches ShowHeadsetConf
        // and its own hold.
        LoadingFlag::Hold hold(loading_);
        client::runServerCommand(presenter_, [&] {
            std::int16_t set = 0;
            check(unit_.get_TELSET(&set));
            cmbTelephoneSet_->setCurrentIndex(set);
        });
    }
    ApplyCustomState();
}

// Pin out and gains can be edited only for a custom telephone set. For the others they stay
// visible and show what the unit reports.
void HeadsetConfiguration::ApplyCustomState() {
    const bool custom = TelephoneSets::IsCustom(cmbTelephoneSet_->currentIndex());
    cmbRJ11Out_->setEnabled(custom);
    edtSpeakerGain_->setEnabled(custom);
    edtMicGain_->setEnabled(custom);
    // Enabling depends on the combo box alone and works without a unit; reading the values does
    // not.
    if (unit_) ShowHeadsetConf();
}

void HeadsetConfiguration::ShowHeadsetConf() {
    if (!unit_) return;
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        EHeadsetPinout pinout = PINOUT_3V_S_G_M;
        check(unit_.get_HeadsetPinout(&pinout));
        cmbRJ11Out_->setCurrentIndex(pinout);
        std::int16_t speaker = 0;
        std::int16_t mic = 0;
        // Both gains are read before either edit is set. The pin out and the gains share one data
        // change, PRP_HEADSETCONF, so they are also refreshed together.
        check(unit_.get_HeadsetGainSpk(&speaker));
        check(unit_.get_HeadsetGainMic(&mic));
        edtSpeakerGain_->SetValue(speaker);
        edtMicGain_->SetValue(mic);
    });
}

void HeadsetConfiguration::ShowUsbMode() {
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        // Only TCCTRLMODE_TELCO selects the standard button; any other mode read from the unit
        // puts the Office Communicator button down.
        ETCCtrlMode mode = TCCTRLMODE_TELCO;
        check(unit_.get_TCCtrlMode(&mode));
        (mode == TCCTRLMODE_TELCO ? btnStandardUSBMode_ : btnOfficeComm_)->SetDown(true);
    });
}

}  // namespace dialogs
