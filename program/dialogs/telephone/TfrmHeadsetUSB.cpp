/*
 * Shows and changes a unit's telephone and USB levels, its telephone mode and its headset settings
 * in a dialog of two pages. The constructor ties four event wrappers to four Level records, builds
 * the pages and connects the handlers; SetUnit then binds the wrappers to the unit's blocks. User
 * changes go through Send, which is given a write and a reread. Announced changes arrive at
 * LevelChanged, ReceiveChanged or UnitChanged, which read the unit again and set the controls
 * while loading_ is held. SetUnit switches the meters on and done switches them off.
 */
#include "program/dialogs/telephone/TfrmHeadsetUSB.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/GreyText.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ModalUnitDialog.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/ServerWrite.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using controls::ImageToggleButton;
using shell::BoolToOnOff;
using shell::OnOffToBool;

namespace {

constexpr unsigned kButtonUp = LevelButtons::kButtonUp;
constexpr unsigned kButtonDown = LevelButtons::kButtonDown;

}  // namespace

TfrmHeadsetUSB::TfrmHeadsetUSB(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter),
      unitEvents_(new client::TTANDUUnit(this)),
      telcoRx_(new client::TTANDUTelcoRx(this)),
      telcoTx_(new client::TTANDUTelcoTx(this)),
      usbIn_(new client::TTANDUUsbIn(this)),
      usbOut_(new client::TTANDUUsbOut(this)) {
    SettingsDialogFrame::Dress(*this, QStringLiteral("frmHeadsetUSB"),
                               QStringLiteral("Headset USB Settings"), kHelpContext);
    telcoRx_->setObjectName(QStringLiteral("TANDUTelcoRx"));
    telcoTx_->setObjectName(QStringLiteral("TANDUTelcoTx"));
    usbIn_->setObjectName(QStringLiteral("TANDUUsbIn"));
    usbOut_->setObjectName(QStringLiteral("TANDUUsbOut"));
    // The functions stored here capture the wrapper, not its server object, so they can be made
    // before SetUnit has bound a block. They must not be called until then.
    BindLevel(headsetRx_, *telcoRx_);
    BindLevel(headsetTx_, *telcoTx_);
    BindLevel(usbRx_, *usbIn_);
    BindLevel(usbTx_, *usbOut_);

    auto* column = new QVBoxLayout(this);
    auto* mode = new QGroupBox(QStringLiteral("Telephone Mode"), this);
    auto* modeRow = new QHBoxLayout(mode);
    btnJackActive_ =
        LevelButtons::Toggle(QStringLiteral("Set/Line Jack Active"),
                             QStringLiteral("btnJackActive"), mode, kButtonUp, kButtonDown);
    btnHeadsetUSBActive_ =
        LevelButtons::Toggle(QStringLiteral("ORVANTA DUVUZ  Active"),
                             QStringLiteral("btnHeadsetUSBActive"), mode, kButtonUp, kButtonDown);
    // A QButtonGroup is exclusive by default, so one button being down means the other is up.
    // telcoModeClicked relies on this when it reads the jack button alone.
    auto* telcoMode = new QButtonGroup(this);
    telcoMode->addButton(btnJackActive_);
    telcoMode->addButton(btnHeadsetUSBActive_);
    modeRow->addWidget(btnJackActive_);
    modeRow->addWidget(btnHeadsetUSBActive_);
    column->addWidget(mode);

    const auto pages = SettingsDialogFrame::AddPages(
        *this, *column, QStringLiteral("pgcSettings"), kClassName,
        {{QStringLiteral("btnLevels"), QStringLiteral("Levels"),
          [this] { return BuildLevelsPage(); }},
         {QStringLiteral("btnHeadset"), QStringLiteral("Headset Configuration"),
          [this] { return BuildHeadsetPage(); }}});
    gbtnSettings_ = pages.buttons;
    pages_ = pages.stack;

    // ConnectLevel uses the level's widgets as well as its events, so it has to come after both
    // BindLevel and the building of the pages.
    for (Level* level : {&headsetRx_, &headsetTx_, &usbRx_, &usbTx_}) ConnectLevel(*level);
    ConnectHeadsetPage();
    // Serves both mode buttons. ShowTelcoMode runs after the write whatever its outcome, and reads
    // the mode from the unit, so the captions and the headset panel follow what the unit holds and
    // not which button was pressed.
    auto telcoModeClicked = [this] {
        const ETelcoMode wanted = btnJackActive_->Down() ? TELCO_MODE_DAA : TELCO_MODE_HEADSET;
        Send(
            [&] {
                // The value is put before the change is fired: a listener that rereads on the
                // announcement would otherwise still find the old mode. The other writes in this
                // dialog keep the same order.
                check(unit_.put_TelcoMode(wanted));
                check(unit_.FireDataChanged(PRP_TELCOMODE));
            },
            [this] { UnitChanged(PRP_TELCOMODE); });
        ShowTelcoMode();
    };
    btnJackActive_->OnClick = telcoModeClicked;
    btnHeadsetUSBActive_->OnClick = telcoModeClicked;
    connect(unitEvents_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitChanged(ordinal); });
}

// Runs before the QDialog part is destroyed, while the window still has its position to save.
TfrmHeadsetUSB::~TfrmHeadsetUSB() {
    shell::SaveFormTempPosition(*this);
}

// Hides the wrapper's type behind plain functions, so that the rest of the dialog handles
// telephone and USB levels alike. Each function asks the wrapper for its object when called and
// throws if the server refuses, so callers run them where that is handled. The wrapper is captured
// by reference; it is a child of the dialog and lives as long as the dialog's handlers need it.
template <class Wrapper>
void TfrmHeadsetUSB::BindLevel(Level& level, Wrapper& wrapper) {
    level.events = &wrapper;
    level.gain = [&wrapper] {
        float gain = 0;
        check(wrapper.object().get_Gain(&gain));
        return gain;
    };
    level.setGain = [&wrapper](float gain) { check(wrapper.object().put_Gain(gain)); };
    level.muted = [&wrapper] {
        EOnOffToggle mute = TGL_OFF;
        check(wrapper.object().get_Mute(&mute));
        return OnOffToBool(mute);
    };
    level.setMute = [&wrapper](bool on) { check(wrapper.object().put_Mute(BoolToOnOff(on))); };
    level.switchMeter = [&wrapper](bool on) {
        check(wrapper.object().put_MeterStatus(MT_POSTGAIN, BoolToOnOff(on)));
    };
    level.fire = [&wrapper](EPropertyOrd ordinal) {
        check(wrapper.object().FireDataChanged(ordinal));
    };
    level.quality = [&wrapper] {
        EQuality quality = QUALITY_UNKNOWN;
        check(wrapper.object().get_Quality(&quality));
        return quality;
    };
}

// Builds one level group and stores its widgets in `level`. `usb` chooses between down and up
// buttons with one decimal and a slider; the pointers of the other kind are not set, and
// ConnectLevel and LevelChanged tell the kinds apart by testing volumeUp and slider for null. The
// box is made without a parent and gets the page as its parent in BuildLevelsPage.
QGroupBox* TfrmHeadsetUSB::BuildLevel(Level& level, const QString& caption, const QString& prefix,
                                      bool usb) {
    level.box = new QGroupBox(caption);
    level.box->setObjectName(QStringLiteral("gbx%1").arg(prefix));
    auto* grid = new QGridLayout(level.box);
    level.volumeLabel = new QLabel(QStringLiteral("Volume"), level.box);
    level.volumeLabel->setObjectName(QStringLiteral("lbl%1Volume").arg(prefix));
    level.display = new controls::ValueDisplay(level.box);
    level.display->setObjectName(QStringLiteral("dsp%1Level").arg(prefix));
    level.display->SetUnitText(QStringLiteral(" dB"));
    grid->addWidget(level.volumeLabel, 0, 0);
    if (usb) {
        level.display->SetPrecision(1);
        level.volumeDown =
            LevelButtons::Push(LevelButtons::kVolumeDownUp, LevelButtons::kVolumeDownDown,
                               QStringLiteral("btn%1VolumeDown").arg(prefix), level.box);
        level.volumeUp = LevelButtons::Push(LevelButtons::kVolumeUpUp, LevelButtons::kVolumeUpDown,
                                            QStringLiteral("btn%1VolumeUp").arg(prefix), level.box);
        auto* row = new QHBoxLayout;
        row->addWidget(level.volumeDown);
        row->addWidget(level.display);
        row->addWidget(level.volumeUp);
        grid->addLayout(row, 0, 1);
    } else {
        level.slider = new controls::TbsMinMaxSlider(level.box);
        level.slider->setObjectName(QStringLiteral("sld%1Level").arg(prefix));
        level.slider->SetShowMinMax(false);
        // The telephone levels run from -14 to 18 dB in steps of 1, which makes 33 positions.
        level.slider->SetPositionMin(-14);
        level.slider->SetPositionMax(18);
        level.slider->SetIncrement(1);
        level.slider->SetOrientation(controls::borHorizontal);
        level.slider->setMinimumSize(160, 36);
        auto* row = new QHBoxLayout;
        row->addWidget(level.slider, 1);
        row->addWidget(level.display);
        grid->addLayout(row, 0, 1);
    }
    level.mute = LevelButtons::Toggle(QStringLiteral("Mute"),
                                      QStringLiteral("btn%1Mute").arg(prefix), level.box);
    grid->addWidget(level.mute, 1, 1);
    level.meter = new PostGainMeter(false, level.box);
    level.meter->setObjectName(QStringLiteral("mtr%1").arg(prefix));
    grid->addWidget(new QLabel(QStringLiteral("Meter"), level.box), 2, 0);
    grid->addWidget(level.meter, 2, 1);
    return level.box;
}

QWidget* TfrmHeadsetUSB::BuildLevelsPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtLevels"));
    auto* grid = new QGridLayout(page);
    grid->addWidget(
        BuildLevel(headsetRx_, QStringLiteral(" Headset Rx "), QStringLiteral("HeadsetRx"), false),
        0, 0);
    grid->addWidget(
        BuildLevel(headsetTx_, QStringLiteral(" Headset Tx "), QStringLiteral("HeadsetTx"), false),
        0, 1);
    grid->addWidget(BuildLevel(usbRx_, QStringLiteral(" USB Rx "), QStringLiteral("UsbRx"), true),
                    1, 0);
    grid->addWidget(BuildLevel(usbTx_, QStringLiteral(" USB Tx "), QStringLiteral("UsbTx"), true),
                    1, 1);
    for (Level* level : {&headsetRx_, &headsetTx_, &usbRx_, &usbTx_}) level->box->setParent(page);
    return page;
}

QWidget* TfrmHeadsetUSB::BuildHeadsetPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtHeadset"));
    auto* column = new QVBoxLayout(page);
    // These settings have a panel of their own so that ShowTelcoMode can hide them together, while
    // the USB group below stays visible in both modes.
    pnlHeadset_ = new QWidget(page);
    pnlHeadset_->setObjectName(QStringLiteral("pnlHeadset"));
    auto* grid = new QGridLayout(pnlHeadset_);
    headsetConf_.BuildHeadset(*pnlHeadset_, *grid, false);
    btnALC_ = LevelButtons::Toggle(QStringLiteral("Automatic Level Control"),
                                   QStringLiteral("btnALC"), pnlHeadset_);
    btnNLP_ = LevelButtons::Toggle(QStringLiteral("Non-Linear Processing"),
                                   QStringLiteral("btnNLP"), pnlHeadset_);
    btnTeleLineEchoCancel_ =
        LevelButtons::Toggle(QStringLiteral("Telephone Line Echo Cancellaton"),
                             QStringLiteral("btnTeleLineEchoCancel"), pnlHeadset_);
    // BuildHeadset has used rows 0 to 3 of this grid, so the three toggles start at row 4.
    grid->addWidget(btnALC_, 4, 0, 1, 2);
    grid->addWidget(btnNLP_, 5, 0, 1, 2);
    grid->addWidget(btnTeleLineEchoCancel_, 6, 0, 1, 2);
    column->addWidget(pnlHeadset_);

    auto* usb = new QGroupBox(QStringLiteral(" USB Configuration "), page);
    usb->setObjectName(QStringLiteral("gbxUsbConfiguration"));
    auto* usbRow = new QHBoxLayout(usb);
    headsetConf_.BuildUsbMode(*usb, *usbRow, *this);
    column->addWidget(usb);
    column->addStretch();
    return page;
}

// Connects one level in both directions: announcements from its block to the controls, and clicks
// to writes. The handlers keep a reference to `level`, so it has to be a record that lives as long
// as the dialog, as the four members do.
void TfrmHeadsetUSB::ConnectLevel(Level& level) {
    connect(level.events, &client::TTANDUBlock::DataChanged, this,
            [this, &level](EPropertyOrd ordinal) {
                LevelChanged(level, ordinal);
                // Level control, non-linear processing and echo cancellation belong to the
                // telephone receive block, so its announcements must refresh those toggles besides
                // the level itself.
                if (&level == &headsetRx_) ReceiveChanged(ordinal);
            });
    connect(level.events, &client::TTANDUBlock::MeterChanged, this,
            [&level](EMeterType type, float value) {
                // The meter shows post-gain values, the type switchMeter turns on; readings of
                // another type are dropped.
                if (type == MT_POSTGAIN) level.meter->Display()->SetValue(value);
            });
    if (level.volumeUp != nullptr) {
        connect(level.events, &client::TTANDUBlock::QualityChanged, this,
                [this, &level](EQuality quality) { EnableVolume(level, quality); });
        auto step = [this, &level](float gain) {
            Send(
                [&] {
                    level.setGain(gain);
                    level.fire(PRP_GAIN);
                },
                [this, &level] { LevelChanged(level, PRP_GAIN); });
        };
        level.volumeUp->OnClick = [step] { step(LevelButtons::kVolumeStep); };
        level.volumeDown->OnClick = [step] { step(-LevelButtons::kVolumeStep); };
    } else {
        // Moving the slider changes the display, and the write hangs on the display's OnChange, so
        // the gain sent is the number shown. trunc cuts towards zero: position 3.7 shows 3 and
        // -3.7 shows -3.
        level.slider->OnPositionChange = [&level] {
            level.display->SetValue(std::trunc(level.slider->Position()));
        };
        level.display->OnChange = [this, &level] {
            const auto gain = static_cast<float>(level.display->Value());
            Send(
                [&] {
                    level.setGain(gain);
                    level.fire(PRP_GAIN);
                },
                [this, &level] { LevelChanged(level, PRP_GAIN); });
        };
    }
    // The button has already changed when this runs, so Down() is the state the user wants. The
    // reread sets it from the unit's own mute value.
    level.mute->OnClick = [this, &level] {
        const bool down = level.mute->Down();
        Send(
            [&] {
                level.setMute(down);
                level.fire(PRP_MUTE);
            },
            [this, &level] { LevelChanged(level, PRP_MUTE); });
    };
}

// Connects the three toggles that write to the telephone receive block, then the controls that
// headsetConf_ looks after. The toggles differ just in their property and setter, so the setter is
// passed as a member pointer.
void TfrmHeadsetUSB::ConnectHeadsetPage() {
    auto receiveToggle = [this](ImageToggleButton* button, EPropertyOrd ordinal,
                                platform::com::HRESULT (ITANDUTelcoRxProxy::*put)(EOnOffToggle)
                                    const) {
        button->OnClick = [this, button, ordinal, put] {
            const bool down = button->Down();
            Send(
                [&] {
                    const ITANDUTelcoRxProxy receive = telcoRx_->object();
                    check((receive.*put)(BoolToOnOff(down)));
                    check(receive.FireDataChanged(ordinal));
                },
                [this, ordinal] { ReceiveChanged(ordinal); });
            // Automatic level control decides whether the receive slider may be used, so its state
            // is applied at once. EnableReceiveLevel throws on a refused read; in this click
            // handler no outer command would catch that, so it gets its own.
            if (ordinal == PRP_TELCOLVLCTRL)
                client::runServerCommand(presenter_, [this] { EnableReceiveLevel(); });
        };
    };
    receiveToggle(btnALC_, PRP_TELCOLVLCTRL, &ITANDUTelcoRxProxy::put_LevelControl);
    receiveToggle(btnNLP_, PRP_TNLP, &ITANDUTelcoRxProxy::put_TNLP);
    receiveToggle(btnTeleLineEchoCancel_, PRP_TEC, &ITANDUTelcoRxProxy::put_TEC);

    headsetConf_.Connect(*this);
}

// The common way for the dialog's own writes. The condition is true while controls are being
// filled from the unit or no unit is set, which marks a change that does not come from the user.
bool TfrmHeadsetUSB::Send(const std::function<void()>& write, const std::function<void()>& reread) {
    return ServerWrite::Send(presenter_, loading_ || !unit_, write, reread);
}

// Returns false, with nothing bound, when the unit is refused as nil. A later refusal by the
// server throws out of this method instead, so the caller has to be ready for both.
bool TfrmHeadsetUSB::SetUnit(const Unit& unit) {
    if (NilUnit::Refused(unit, presenter_)) return false;
    // unit_ has to be set before anything is fired, because LevelChanged and ReceiveChanged return
    // at once without it.
    unit_ = unit;
    unitEvents_->bind(unit_);
    ITANDUTelcoRxProxy receive;
    check(unit_.get_TANDUTelcoRx(&receive));
    telcoRx_->bind(receive);
    ITANDUTelcoTxProxy transmit;
    check(unit_.get_TANDUTelcoTx(&transmit));
    telcoTx_->bind(transmit);
    ITANDUUsbInProxy usbIn;
    check(unit_.get_TANDUUsbIn(1, &usbIn));
    usbIn_->bind(usbIn);
    ITANDUUsbOutProxy usbOut;
    check(unit_.get_TANDUUsbOut(1, &usbOut));
    usbOut_->bind(usbOut);
    // Their answers fill the level groups.
    for (Level* level : {&headsetRx_, &headsetTx_, &usbRx_, &usbTx_}) level->fire(PRP_ALL);
    if (HasComm()) SwitchMeters(true);
    // Fills the mode, headset and receive controls by direct calls, without waiting for an
    // announcement.
    UnitChanged(PRP_ALL);
    ReceiveChanged(PRP_ALL);
    // QualityChanged reports later changes; the state at opening has to be read once. The
    // telephone levels are left out because they have no volume buttons for EnableVolume to set.
    for (Level* level : {&usbRx_, &usbTx_}) EnableVolume(*level, level->quality());
    return true;
}

bool TfrmHeadsetUSB::HasComm() const {
    platform::com::VariantBool comm{};
    check(unit_.get_HasComm(&comm));
    return comm.isTrue();
}

void TfrmHeadsetUSB::SwitchMeters(bool on) {
    for (Level* level : {&headsetRx_, &headsetTx_, &usbRx_, &usbTx_}) level->switchMeter(on);
}

// Shows the gain, the mute state or, for PRP_ALL, both, read fresh from the unit. Other properties
// change nothing, so the handler can be connected to a block's whole DataChanged signal.
void TfrmHeadsetUSB::LevelChanged(Level& level, EPropertyOrd ordinal) {
    if (!unit_) return;
    // Setting a control below may run the handler that normally writes the user's change. With the
    // flag held, such a handler reaches Send with its condition true and is told apart from a
    // user's change.
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        const bool all = ordinal == PRP_ALL;
        if (all || ordinal == PRP_GAIN) {
            if (level.slider != nullptr) {
                level.slider->SetPosition(level.gain());
                // The display takes its number from the slider after the slider has accepted the
                // gain, not from the gain itself, so the two agree.
                level.display->SetValue(std::trunc(level.slider->Position()));
            } else {
                level.display->SetValue(level.gain());
            }
        }
        if (all || ordinal == PRP_MUTE) level.mute->SetDown(level.muted());
    });
}

// Refreshes the toggles of the telephone receive block, one or all three by `ordinal`. Gain and
// mute of the same block are left to LevelChanged, which ConnectLevel calls first for the same
// announcement.
void TfrmHeadsetUSB::ReceiveChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        const ITANDUTelcoRxProxy receive = telcoRx_->object();
        const bool all = ordinal == PRP_ALL;
        auto show = [&](ImageToggleButton* button,
                        platform::com::HRESULT (ITANDUTelcoRxProxy::*get)(EOnOffToggle*) const) {
            EOnOffToggle value = TGL_OFF;
            check((receive.*get)(&value));
            button->SetDown(OnOffToBool(value));
        };
        if (all || ordinal == PRP_TEC) show(btnTeleLineEchoCancel_, &ITANDUTelcoRxProxy::get_TEC);
        if (all || ordinal == PRP_TNLP) show(btnNLP_, &ITANDUTelcoRxProxy::get_TNLP);
        if (all || ordinal == PRP_TELCOLVLCTRL) {
            show(btnALC_, &ITANDUTelcoRxProxy::get_LevelControl);
            // The slider's enabled state depends on the level control, so it is renewed whenever
            // that value is shown.
            EnableReceiveLevel();
        }
    });
}

// Sends a change of the unit itself to the controls it concerns. A change of telephone mode
// reaches furthest: besides the two buttons it renews the captions and panel, the receive toggles
// and the headset configuration.
void TfrmHeadsetUSB::UnitChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    const bool all = ordinal == PRP_ALL;
    if (all || ordinal == PRP_TELCOMODE) {
        {
            // The inner block ends this hold before the calls that follow; ReceiveChanged takes a
            // hold of its own.
            LoadingFlag::Hold hold(loading_);
            client::runServerCommand(presenter_, [&] {
                ETelcoMode mode = TELCO_MODE_DAA;
                check(unit_.get_TelcoMode(&mode));
                (mode == TELCO_MODE_HEADSET ? btnHeadsetUSBActive_ : btnJackActive_)->SetDown(true);
            });
        }
        ShowTelcoMode();
        ReceiveChanged(PRP_ALL);
        headsetConf_.ShowHeadsetConf();
    }
    if (all || ordinal == PRP_TELSET) headsetConf_.ShowTelephoneSet();
    if (all || ordinal == PRP_TCCTRLMODE) headsetConf_.ShowUsbMode();
    if (all || ordinal == PRP_HEADSETCONF) headsetConf_.ShowHeadsetConf();
}

// Fits the page to the telephone mode. In headset mode the panel is visible and the groups read
// "Headset Rx" and "Headset Tx"; in another mode the panel is hidden and they read "Telco Rx" and
// "Telco Tx". The same two Level records serve both cases, so just the titles change.
void TfrmHeadsetUSB::ShowTelcoMode() {
    client::runServerCommand(presenter_, [&] {
        ETelcoMode mode = TELCO_MODE_DAA;
        check(unit_.get_TelcoMode(&mode));
        const bool headset = mode == TELCO_MODE_HEADSET;
        pnlHeadset_->setVisible(headset);
        headsetRx_.box->setTitle(headset ? QStringLiteral(" Headset Rx ")
                                         : QStringLiteral(" Telco Rx "));
        headsetTx_.box->setTitle(headset ? QStringLiteral(" Headset Tx ")
                                         : QStringLiteral(" Telco Tx "));
        EnableReceiveLevel();
    });
}

// While the unit's automatic level control is on, the receive volume is not the user's to set:
// label and slider are disabled and the slider track and display background turn grey. With it off
// they return to white and black. Mute stays usable either way. A refused read throws, so callers
// wrap this in runServerCommand.
void TfrmHeadsetUSB::EnableReceiveLevel() {
    EOnOffToggle alc = TGL_OFF;
    check(telcoRx_->object().get_LevelControl(&alc));
    const bool unitControls = alc == TGL_ON;
    headsetRx_.volumeLabel->setEnabled(!unitControls);
    headsetRx_.slider->setEnabled(!unitControls);
    headsetRx_.slider->SetTrackColor(unitControls ? GreyText() : QColor(Qt::white));
    headsetRx_.display->SetBackGroundColor(unitControls ? GreyText() : QColor(Qt::black));
}

// For USB levels only: the telephone levels have no volume buttons, and the pointers used here
// would be null. The test depends on the numeric order of EQuality, where values above
// QUALITY_PENDING_DOWN allow volume changes; reordering that enumeration would alter which states
// enable the buttons.
void TfrmHeadsetUSB::EnableVolume(Level& level, EQuality quality) {
    const bool enabled = quality > QUALITY_PENDING_DOWN;
    level.volumeLabel->setEnabled(enabled);
    level.volumeDown->setEnabled(enabled);
    level.volumeUp->setEnabled(enabled);
}

// QDialog brings OK, Cancel and the window's close button through done, so the meters SetUnit
// switched on are switched off here for each of them. As in SetUnit, this happens when HasComm
// reports true. QDialog::done stands outside the server command and also runs when no unit was
// set.
void TfrmHeadsetUSB::done(int result) {
    if (unit_) {
        client::runServerCommand(presenter_, [&] {
            if (HasComm()) SwitchMeters(false);
        });
    }
    QDialog::done(result);
}

// The last callback puts the dialog on its first page, Levels, which is index 0 in the order the
// constructor gives the pages to AddPages.
void ShowHeadsetUSB(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                    shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ModalUnitDialog<TfrmHeadsetUSB>::Show(
        unit, presenter, parent, [](TfrmHeadsetUSB&) {},
        [](TfrmHeadsetUSB& form) { form.PageButtons()->SetItemIndex(0); });
}

}  // namespace dialogs
