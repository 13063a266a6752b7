/*
 * Builds a two-page settings dialog for the USB and headset channels of a unit and keeps it in
 * step with the server. Four Band records tie widgets, an event source and a channel proxy
 * together, so one set of handlers serves them all. User actions go through Send to the unit and
 * announce the changed property; change events come back by property ordinal, and the matching
 * value is read again from the unit. Values are shown under a hold on loading_, which Send looks
 * at to tell loading from user input. The constructor builds and wires the widgets, SetUnit must
 * then bind the channels before anything is loaded, and done switches the meters off.
 */
#include "program/dialogs/telephone/TfrmHeadsetUSBBOB.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/PageButtonGroup.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/ActivePageButton.h"
#include "program/dialogs/shared/ChannelNameEdit.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/ModalUnitDialog.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/ServerWrite.h"
#include "program/dialogs/shared/SettingsDialogFrame.h"
#include "program/dialogs/telephone/TelephoneSets.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using controls::ImageToggleButton;
using shell::BoolToOnOff;
using shell::OnOffToBool;

namespace {

// The decimal number holds blue in the high byte and red in the low one: 185 * 65536 + 172 * 256 +
// 172 = 12168364. qRgb takes red first, so the number can't be used as a QRgb unchanged.
constexpr QRgb kHeaderColour = qRgb(172, 172, 185);  // 12168364
constexpr unsigned kUsbFlowPicture = 234;
constexpr unsigned kHeadsetFlowPicture = 229;

// Relies on the numeric order of EQuality. The comparison is strict, so QUALITY_PENDING_DOWN
// itself gives false.
bool AbovePendingDown(EQuality quality) {
    return quality > QUALITY_PENDING_DOWN;
}

}  // namespace

// The order matters: the groups are set first because BuildBand chooses the controls by group, the
// pages are built next, and the handlers come last because they are attached to the widgets of the
// pages. No unit is bound yet, so the handlers fetch proxies when they run.
TfrmHeadsetUSBBOB::TfrmHeadsetUSBBOB(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    SettingsDialogFrame::Dress(*this, QStringLiteral("frmHeadsetUSBBOB"),
                               QStringLiteral("Duvuz Settings"), kHelpContext);

    // Tx bands stand for the unit's out channels and Rx bands for its in channels. Keep this
    // pairing in line with the getters used in SetUnit.
    usbTx_.group = GRP_USB_OUT;
    usbTx_.events = &usbTxEvents_;
    usbRx_.group = GRP_USB_IN;
    usbRx_.events = &usbRxEvents_;
    headsetTx_.group = GRP_HEADSET_OUT;
    headsetTx_.events = &headsetTxEvents_;
    headsetRx_.group = GRP_HEADSET_IN;
    headsetRx_.events = &headsetRxEvents_;

    auto* column = new QVBoxLayout(this);
    const auto pages = SettingsDialogFrame::AddPages(
        *this, *column, QStringLiteral("pgcTANDUHeadsetUSBBOBSettings"), kClassName,
        {{QStringLiteral("btnLevel"), QStringLiteral("Level"), [this] { return BuildLevelPage(); }},
         {QStringLiteral("btnConfiguration"), QStringLiteral("Configuration"),
          [this] { return BuildConfigurationPage(); }}});
    gbtnSettings_ = pages.buttons;
    pages_ = pages.stack;

    // Needs the finished pages: ConnectBand dereferences the name, mute and meter widgets and
    // tests nom and volume for null to decide what to wire.
    ConnectBand(usbTx_);
    ConnectBand(usbRx_);
    ConnectBand(headsetTx_);
    ConnectBand(headsetRx_);
    // Makes the click handler for one on/off property of the headset receive channel. The put
    // method comes in as a member pointer, so the three buttons differ only in ordinal and setter.
    auto headsetRxToggle = [this](ImageToggleButton* button, EPropertyOrd ordinal,
                                  platform::com::HRESULT (ITANDUHeadsetInProxy::*put)(EOnOffToggle)
                                      const) {
        button->OnClick = [this, button, ordinal, put] {
            // Fetched at the click and not at wiring time, since the constructor runs before
            // SetUnit has bound the event object.
            const ITANDUHeadsetInProxy headsetIn = headsetRxEvents_.object();
            const bool down = button->Down();
            Send(
                [&] {
                    check((headsetIn.*put)(BoolToOnOff(down)));
                    if (ordinal == PRP_TELCOLVLCTRL) {
                        // The gain follows what the unit holds, not the button.
                        EOnOffToggle alc = TGL_OFF;
                        check(headsetIn.get_LevelControl(&alc));
                        EnableHeadsetRxGain(OnOffToBool(alc));
                    }
                    // Announced after the put, so that a listener reading the property in response
                    // finds the new value. A refused put throws in check and nothing is announced.
                    check(headsetIn.FireDataChanged(ordinal));
                },
                [this, ordinal] { HeadsetRxChanged(ordinal); });
        };
    };
    headsetRxToggle(btnALC_, PRP_TELCOLVLCTRL, &ITANDUHeadsetInProxy::put_LevelControl);
    headsetRxToggle(btnHeadsetRxLEC_, PRP_TLEC, &ITANDUHeadsetInProxy::put_TLEC);
    headsetRxToggle(btnHeadsetRxNLP_, PRP_TNLP, &ITANDUHeadsetInProxy::put_TNLP);
    connect(&unitEvents_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitChanged(ordinal); });
}

// Saved in the destructor body, while the QWidget base still exists and can tell its geometry.
TfrmHeadsetUSBBOB::~TfrmHeadsetUSBBOB() {
    shell::SaveFormTempPosition(*this);
}

// Fills in the band's widget pointers as it builds. A USB band gets volume, volumeUp and
// volumeDown; a headset band gets slider and gain. Later code tests band.volume for null to tell
// the two kinds apart. The prefix goes into the object names: "UsbTx" gives pnlUsbTxHeader and
// dspUsbTxGain. The box has no parent until the caller's layout adopts it.
QWidget* TfrmHeadsetUSBBOB::BuildBand(Band& band, const QString& caption, const QString& prefix) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 4);
    auto* header = new QWidget(box);
    header->setObjectName(QStringLiteral("pnl%1Header").arg(prefix));
    QPalette colours = header->palette();
    colours.setColor(QPalette::Window, QColor(kHeaderColour));
    header->setPalette(colours);
    // Without this a child widget doesn't paint its Window colour, and the header would look like
    // the rest of the page.
    header->setAutoFillBackground(true);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->addWidget(new QLabel(caption, header));
    band.name = new ChannelNameEdit(header);
    headerRow->addWidget(band.name);
    column->addWidget(header);

    auto* row = new QHBoxLayout;
    // The group decides the kind of level control, so it must be set before this call.
    if (band.group == GRP_USB_OUT || band.group == GRP_USB_IN) {
        band.volumeLabel = new QLabel(QStringLiteral("Volume"), box);
        band.volumeDown =
            LevelButtons::Push(LevelButtons::kVolumeDownUp, LevelButtons::kVolumeDownDown,
                               QStringLiteral("btn%1VolumeDown").arg(prefix), box);
        band.volumeUp = LevelButtons::Push(LevelButtons::kVolumeUpUp, LevelButtons::kVolumeUpDown,
                                           QStringLiteral("btn%1VolumeUp").arg(prefix), box);
        band.volume = new controls::ValueDisplay(box);
        band.volume->setObjectName(QStringLiteral("dsp%1Gain").arg(prefix));
        band.volume->SetUnitText(QStringLiteral(" dB"));
        band.volume->SetPrecision(1);
        row->addWidget(band.volumeLabel);
        row->addWidget(band.volumeDown);
        row->addWidget(band.volume);
        row->addWidget(band.volumeUp);
    } else {
        band.gainLabel = new QLabel(QStringLiteral("Gain"), box);
        band.slider = new controls::TbsMinMaxSlider(box);
        band.slider->setObjectName(QStringLiteral("sld%1Gain").arg(prefix));
        band.slider->SetShowMinMax(false);
        // Headset gain runs from -65 to 20 dB in steps of 1, which fits the truncated whole
        // numbers put into the display beside it.
        band.slider->SetPositionMin(-65);
        band.slider->SetPositionMax(20);
        band.slider->SetIncrement(1);
        band.slider->SetOrientation(controls::borHorizontal);
        band.slider->setMinimumSize(160, 36);
        band.gain = new controls::ValueDisplay(box);
        band.gain->setObjectName(QStringLiteral("dsp%1Gain").arg(prefix));
        band.gain->SetUnitText(QStringLiteral(" dB"));
        row->addWidget(band.gainLabel);
        row->addWidget(band.slider, 1);
        row->addWidget(band.gain);
    }
    band.meter = new PostGainMeter(true, box);
    band.meter->setObjectName(QStringLiteral("mtr%1").arg(prefix));
    band.meter->CheckBox()->setObjectName(QStringLiteral("ckb%1MeterEnable").arg(prefix));
    row->addWidget(new QLabel(QStringLiteral("Meter"), box));
    row->addWidget(band.meter);
    band.mute =
        LevelButtons::Toggle(QStringLiteral("Mute"), QStringLiteral("btn%1Mute").arg(prefix), box);
    row->addWidget(band.mute);
    column->addLayout(row);
    return box;
}

// Adds what BuildBand leaves out because it differs between bands: the object names of the name
// edits, which don't follow the prefix, the NOM buttons of the two Tx bands and the three receive
// buttons. On the Rx bands nom isn't created here, and ConnectBand and ChannelChanged skip it when
// it is null.
QWidget* TfrmHeadsetUSBBOB::BuildLevelPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtLevel"));
    auto* column = new QVBoxLayout(page);

    column->addWidget(BuildBand(usbTx_, QStringLiteral("USB Tx"), QStringLiteral("UsbTx")));
    usbTx_.name->setObjectName(QStringLiteral("edtUSBTxName"));
    usbTx_.nom = LevelButtons::Toggle(QStringLiteral("NOM"), QStringLiteral("btnUSBNOM"), page);
    column->addWidget(usbTx_.nom);

    column->addWidget(BuildBand(usbRx_, QStringLiteral("USB Rx"), QStringLiteral("UsbRx")));
    usbRx_.name->setObjectName(QStringLiteral("edtUSBRxName"));

    column->addWidget(
        BuildBand(headsetTx_, QStringLiteral("Headset Tx"), QStringLiteral("HeadsetTx")));
    headsetTx_.name->setObjectName(QStringLiteral("edtHeadSetTxName"));
    headsetTx_.nom =
        LevelButtons::Toggle(QStringLiteral("NOM"), QStringLiteral("btnHeadsetNOM"), page);
    column->addWidget(headsetTx_.nom);

    column->addWidget(
        BuildBand(headsetRx_, QStringLiteral("Headset Rx"), QStringLiteral("HeadsetRx")));
    headsetRx_.name->setObjectName(QStringLiteral("edtHeadSetRxName"));
    auto* rxButtons = new QHBoxLayout;
    btnHeadsetRxLEC_ =
        LevelButtons::Toggle(QStringLiteral("LEC"), QStringLiteral("btnHeadsetRxLEC"), page);
    btnHeadsetRxNLP_ =
        LevelButtons::Toggle(QStringLiteral("NLP"), QStringLiteral("btnHeadsetRxNLP"), page);
    btnALC_ = LevelButtons::Toggle(QStringLiteral("ALC"), QStringLiteral("btnALC"), page);
    rxButtons->addWidget(btnHeadsetRxLEC_);
    rxButtons->addWidget(btnHeadsetRxNLP_);
    rxButtons->addWidget(btnALC_);
    rxButtons->addStretch();
    column->addLayout(rxButtons);
    column->addStretch();

    // Flow pictures of the box, at the bottom right.
    auto* pictures = new QHBoxLayout;
    pictures->addStretch();
    for (const unsigned id : {kUsbFlowPicture, kHeadsetFlowPicture}) {
        auto* picture = new QLabel(page);
        // Without an installed resource library the label stays in the layout with no picture.
        if (shell::TDLLRes::installed())
            picture->setPixmap(shell::TDLLRes::instance().LoadBitmap(id));
        pictures->addWidget(picture);
    }
    column->addLayout(pictures);
    return page;
}

// The controls belong to headsetConf_, which builds them into the two group boxes. Connect follows
// both build calls so that the widgets exist when it runs.
QWidget* TfrmHeadsetUSBBOB::BuildConfigurationPage() {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tshtConfiguration"));
    auto* column = new QVBoxLayout(page);

    auto* headset = new QGroupBox(QStringLiteral("Headset Configuration"), page);
    auto* grid = new QGridLayout(headset);
    headsetConf_.BuildHeadset(*headset, *grid, true);
    column->addWidget(headset);

    auto* usb = new QGroupBox(QStringLiteral("USB Configuration"), page);
    auto* usbRow = new QHBoxLayout(usb);
    headsetConf_.BuildUsbMode(*usb, *usbRow, *this);
    column->addWidget(usb);
    column->addStretch();

    headsetConf_.Connect(*this);
    return page;
}

// Wires both directions of one band: events from the unit to the display and user actions to the
// unit. The lambdas keep a reference to the band, so it must be a member that lives as long as the
// dialog, never a local copy.
void TfrmHeadsetUSBBOB::ConnectBand(Band& band) {
    client::TTANDUBlock* events = band.events;
    connect(events, &client::TTANDUBlock::DataChanged, this, [this, &band](EPropertyOrd ordinal) {
        ChannelChanged(band, ordinal);
        // ChannelChanged covers the properties shared by the channels; this call adds those that
        // only the headset receive channel has. Each ignores ordinals it doesn't know, so both may
        // be called for any event.
        if (&band == &headsetRx_) HeadsetRxChanged(ordinal);
    });
    connect(events, &client::TTANDUBlock::MeterChanged, this,
            [this, &band](EMeterType type, float value) { MeterChanged(band, type, value); });
    connect(events, &client::TTANDUBlock::QualityChanged, this,
            [this, &band](EQuality quality) { QualityChanged(band, quality); });

    band.name->OnExit = [this, &band] {
        // Copied before sending, because a re-read of PRP_NAME replaces the text of the edit.
        const QString text = band.name->text();
        SendChannel(band, PRP_NAME, [&] { check(band.channel.put_Name(text.toStdU16String())); });
    };
    band.mute->OnClick = [this, &band] {
        const bool down = band.mute->Down();
        SendChannel(band, PRP_MUTE, [&] { check(band.channel.put_Mute(BoolToOnOff(down))); });
    };
    if (band.nom != nullptr) {
        band.nom->OnClick = [this, &band] {
            const bool down = band.nom->Down();
            SendChannel(band, PRP_NOM,
                        [&] { band.writeNom(static_cast<std::int16_t>(BoolToOnOff(down))); });
        };
    }
    if (band.volume != nullptr) {
        // Writes the signed step itself, not the displayed gain plus the step. The display isn't
        // changed here; it follows when ChannelChanged reads the gain back.
        auto step = [this, &band](float gain) {
            SendChannel(band, PRP_GAIN, [&] { check(band.channel.put_Gain(gain)); });
        };
        band.volumeUp->OnClick = [step] { step(LevelButtons::kVolumeStep); };
        band.volumeDown->OnClick = [step] { step(-LevelButtons::kVolumeStep); };
    } else {
        // The slider only updates the number beside it; the write to the unit hangs on the
        // OnChange of that display. The fraction is cut towards zero, so a position of -12.7 shows
        // -12 and 3.9 shows 3.
        band.slider->OnPositionChange = [&band] {
            band.gain->SetValue(std::trunc(band.slider->Position()));
        };
        band.gain->OnChange = [this, &band] {
            const auto value = static_cast<float>(band.gain->Value());
            SendChannel(band, PRP_GAIN, [&] { check(band.channel.put_Gain(value)); });
        };
    }
    // clicked is emitted for user actions and not by setChecked, so LoadEverything can set the
    // tick without triggering this handler.
    connect(band.meter->CheckBox(), &QCheckBox::clicked, this,
            [this, &band](bool ticked) { MeterBoxClicked(band, ticked); });
}

// The flag is true while values are being loaded into the controls or no unit is bound, the times
// when a control's change must not become a write. Callers pass lambdas that capture locals by
// reference, so both functions have to run before this returns.
bool TfrmHeadsetUSBBOB::Send(const std::function<void()>& write,
                             const std::function<void()>& reread) {
    return ServerWrite::Send(presenter_, loading_ || !unit_, write, reread);
}

// The ordinal must name the property that `write` changes, as it selects both what is announced
// and what is read again. The re-read uses the same handlers as the unit's events, so a click and
// an event lead to the same display.
void TfrmHeadsetUSBBOB::SendChannel(Band& band, EPropertyOrd ordinal,
                                    const std::function<void()>& write) {
    Send(
        [&] {
            write();
            check(band.channel.FireDataChanged(ordinal));
        },
        [&] {
            ChannelChanged(band, ordinal);
            if (&band == &headsetRx_) HeadsetRxChanged(ordinal);
        });
}

// Fetches the channel object with index 1, binds the event source to it and keeps a general
// channel proxy on the same object for the shared properties. The typed proxy is returned because
// BindNom needs the NOM methods of the transmit interface.
template <class Wrapper, class Proxy>
Proxy TfrmHeadsetUSBBOB::BindChannel(Band& band, Wrapper& events,
                                     platform::com::HRESULT (Unit::*get)(std::int16_t, Proxy*)
                                         const) {
    Proxy object;
    check((unit_.*get)(1, &object));
    events.bind(object);
    band.channel = ITANDUChannelProxy(object.dispatchPtr());
    return object;
}

// The lambdas capture the proxy by value: SetUnit passes a temporary, and a reference to it would
// dangle after the call. Storing them as functions hides the differing proxy types of the two Tx
// bands.
template <class Transmit>
void TfrmHeadsetUSBBOB::BindNom(Band& band, const Transmit& transmit) {
    band.readNom = [transmit] {
        std::int16_t nom = 0;
        check(transmit.get_NOM(&nom));
        return nom;
    };
    band.writeNom = [transmit](std::int16_t nom) { check(transmit.put_NOM(nom)); };
}

// Everything is bound before LoadEverything runs. In particular the Tx bands need BindNom first,
// because ChannelChanged calls readNom for a band with a NOM button and an empty std::function
// throws. A refusal while binding leaves through check as an exception; false is returned only for
// a refused nil unit.
bool TfrmHeadsetUSBBOB::SetUnit(const Unit& unit) {
    if (NilUnit::Refused(unit, presenter_)) return false;
    unit_ = unit;
    unitEvents_.bind(unit_);

    BindNom(usbTx_, BindChannel(usbTx_, usbTxEvents_, &ITANDUUnitObjProxy::get_TANDUUsbOut));
    BindChannel(usbRx_, usbRxEvents_, &ITANDUUnitObjProxy::get_TANDUUsbIn);
    BindNom(headsetTx_,
            BindChannel(headsetTx_, headsetTxEvents_, &ITANDUUnitObjProxy::get_TANDUHeadsetOut));
    BindChannel(headsetRx_, headsetRxEvents_, &ITANDUUnitObjProxy::get_TANDUHeadsetIn);

    {
        // Held so that setting the index from code isn't taken for a choice of the user. The hold
        // ends with this block, and LoadEverything then calls ShowTelephoneSet.
        LoadingFlag::Hold hold(loading_);
        headsetConf_.TelephoneSet()->setCurrentIndex(TelephoneSets::kCustom);
    }
    LoadEverything();
    return true;
}

// Takes the base interface, so the same test serves the unit in done and the single channels in
// LoadEverything. A failing call throws, and the caller has to deal with it.
bool TfrmHeadsetUSBBOB::HasComm(const ITANDUBaseObjProxy& object) const {
    platform::com::VariantBool comm{};
    check(object.get_HasComm(&comm));
    return comm.isTrue();
}

// Shows the property values first, then restores the meters, then sets the volume buttons. The
// handlers run their reads through runServerCommand, while the direct checks here throw out to the
// caller of SetUnit.
void TfrmHeadsetUSBBOB::LoadEverything() {
    UnitChanged(PRP_ALL);
    for (Band* band : {&usbTx_, &usbRx_, &headsetTx_, &headsetRx_}) {
        ChannelChanged(*band, PRP_ALL);
        if (band == &headsetRx_) HeadsetRxChanged(PRP_ALL);
    }
    for (Band* band : {&usbTx_, &usbRx_, &headsetTx_, &headsetRx_}) {
        std::int16_t channel = 0;
        check(band->channel.get_Channel(&channel));
        // The remembered tick is looked up by group, channel number and meter type, the same key
        // MeterBoxClicked stores under. A box without a connection keeps its tick but is disabled,
        // and nothing is sent for it.
        const bool ticked =
            shell::MeterEnableList::instance().GetMeterEnable(band->group, channel, MT_POSTGAIN);
        QCheckBox* box = band->meter->CheckBox();
        box->setChecked(ticked);
        const bool comm = HasComm(band->channel);
        box->setEnabled(comm);
        // The unit reports the meters the boxes show, and none of the others.
        if (comm) MeterBoxClicked(*band, ticked);
    }
    headsetConf_.ShowHeadsetConf();
    // QualityChanged reports later changes only, so the first state has to be fetched. The headset
    // bands are left out because they have no volume buttons.
    for (Band* band : {&usbTx_, &usbRx_}) {
        EQuality quality = QUALITY_UNKNOWN;
        check(band->channel.get_Quality(&quality));
        EnableVolume(*band, quality);
    }
}

// Reads from the unit and shows either one property or, with PRP_ALL, all of the shared ones. The
// ordinal only says what to read; the value always comes from the channel. An unbound band is
// ignored.
void TfrmHeadsetUSBBOB::ChannelChanged(Band& band, EPropertyOrd ordinal) {
    if (!band.channel) return;
    // Keeps the control changes below from being sent back to the unit as if the user had made
    // them.
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        const bool all = ordinal == PRP_ALL;
        if (all || ordinal == PRP_NAME) {
            platform::UString name;
            check(band.channel.get_Name(&name));
            band.name->setText(QString::fromStdU16String(name));
            band.name->setModified(false);
        }
        if (all || ordinal == PRP_GAIN) {
            float gain = 0;
            check(band.channel.get_Gain(&gain));
            if (band.volume != nullptr) {
                band.volume->SetValue(gain);
            } else {
                band.slider->SetPosition(gain);
                // Taken from the slider and not from `gain`, so that number and slider agree on
                // the position the slider has accepted.
                band.gain->SetValue(std::trunc(band.slider->Position()));
            }
        }
        if (all || ordinal == PRP_MUTE) {
            EOnOffToggle mute = TGL_OFF;
            check(band.channel.get_Mute(&mute));
            band.mute->SetDown(OnOffToBool(mute));
        }
        if ((all || ordinal == PRP_NOM) && band.nom != nullptr) {
            // Only the value 1 shows the button as down; any other number the unit returns shows
            // it as up.
            band.nom->SetDown(band.readNom() == 1);
        }
    });
}

// Companion of ChannelChanged for the three properties read through the typed headset proxy.
// Before binding that proxy is empty and the call does nothing.
void TfrmHeadsetUSBBOB::HeadsetRxChanged(EPropertyOrd ordinal) {
    const ITANDUHeadsetInProxy headsetIn = headsetRxEvents_.object();
    if (!headsetIn) return;
    LoadingFlag::Hold hold(loading_);
    client::runServerCommand(presenter_, [&] {
        const bool all = ordinal == PRP_ALL;
        if (all || ordinal == PRP_TELCOLVLCTRL) {
            EOnOffToggle alc = TGL_OFF;
            check(headsetIn.get_LevelControl(&alc));
            btnALC_->SetDown(OnOffToBool(alc));
            // Each reading of ALC also sets the gain controls, so a change that reaches the dialog
            // as an event locks or frees them just as a click does.
            EnableHeadsetRxGain(OnOffToBool(alc));
        }
        if (all || ordinal == PRP_TLEC) {
            EOnOffToggle lec = TGL_OFF;
            check(headsetIn.get_TLEC(&lec));
            btnHeadsetRxLEC_->SetDown(OnOffToBool(lec));
        }
        if (all || ordinal == PRP_TNLP) {
            EOnOffToggle nlp = TGL_OFF;
            check(headsetIn.get_TNLP(&nlp));
            btnHeadsetRxNLP_->SetDown(OnOffToBool(nlp));
        }
    });
}

// With ALC on, the gain can't be set by hand. The controls are only disabled; ChannelChanged still
// updates their values.
void TfrmHeadsetUSBBOB::EnableHeadsetRxGain(bool alcOn) {
    headsetRx_.slider->setEnabled(!alcOn);
    headsetRx_.gainLabel->setEnabled(!alcOn);
    headsetRx_.gain->setEnabled(!alcOn);
}

// Two ordinals lead to ShowUsbMode, so a change of either one refreshes the USB mode. PRP_ALL runs
// all three updates.
void TfrmHeadsetUSBBOB::UnitChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    const bool all = ordinal == PRP_ALL;
    if (all || ordinal == PRP_TELCOMODE || ordinal == PRP_TCCTRLMODE) headsetConf_.ShowUsbMode();
    if (all || ordinal == PRP_TELSET) headsetConf_.ShowTelephoneSet();
    if (all || ordinal == PRP_HEADSETCONF) headsetConf_.ShowHeadsetConf();
}

void TfrmHeadsetUSBBOB::MeterChanged(Band& band, EMeterType type, float value) {
    // The tick is tested as well as the type, since a value arriving after the box was cleared
    // would otherwise draw over the state set by ShowOff.
    if (type != MT_POSTGAIN || !band.meter->CheckBox()->isChecked()) return;
    band.meter->ShowLevel(value);
}

void TfrmHeadsetUSBBOB::QualityChanged(Band& band, EQuality quality) {
    // The test is required: EnableVolume dereferences the volume buttons, which a headset band
    // doesn't have.
    if (band.volume != nullptr) EnableVolume(band, quality);
}

// For USB bands only. QUALITY_PENDING_DOWN and anything below it disables the label and both step
// buttons; the display, mute and meter are left alone.
void TfrmHeadsetUSBBOB::EnableVolume(Band& band, EQuality quality) {
    const bool enabled = AbovePendingDown(quality);
    band.volumeLabel->setEnabled(enabled);
    band.volumeDown->setEnabled(enabled);
    band.volumeUp->setEnabled(enabled);
}

// Serves user clicks and the first load alike. The unit is told first and the choice stored
// afterwards, so a refused put throws before the stored tick is changed. ShowOff stands outside
// the command and clears the meter of an unticked box even when the server failed.
void TfrmHeadsetUSBBOB::MeterBoxClicked(Band& band, bool ticked) {
    if (!band.channel) return;
    client::runServerCommand(presenter_, [&] {
        check(band.channel.put_MeterStatus(MT_POSTGAIN, BoolToOnOff(ticked)));
        std::int16_t channel = 0;
        check(band.channel.get_Channel(&channel));
        shell::MeterEnableList::instance().SetMeterEnable(band.group, channel, MT_POSTGAIN, ticked);
    });
    if (!ticked) band.meter->ShowOff();
}

// Leaves MeterEnableList untouched, so the stored ticks are still there when the dialog is next
// loaded. An error throws at once and the remaining bands are not switched.
void TfrmHeadsetUSBBOB::SwitchMeters(bool on) {
    for (Band* band : {&usbTx_, &usbRx_, &headsetTx_, &headsetRx_}) {
        if (!band->channel) continue;
        check(band->channel.put_MeterStatus(MT_POSTGAIN, BoolToOnOff(on)));
    }
}

// QDialog sends accept, reject and the close button through here, so this one place covers them.
// The connection test is inside the command because it asks the server and can fail itself;
// QDialog::done stands outside it.
void TfrmHeadsetUSBBOB::done(int result) {
    if (unit_) {
        client::runServerCommand(presenter_, [&] {
            if (HasComm(unit_)) SwitchMeters(false);
        });
    }
    QDialog::done(result);
}

void ShowHeadsetUSBBOB(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                       shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ModalUnitDialog<TfrmHeadsetUSBBOB>::Show(
        unit, presenter, parent,
        [](TfrmHeadsetUSBBOB& form) {
            // The key must be the class name that was given to AddPages in the constructor.
            ActivePageButton::Restore(*form.PageButtons(), TfrmHeadsetUSBBOB::kClassName);
        },
        [](TfrmHeadsetUSBBOB&) {});
}

}  // namespace dialogs
