/*
 * Runs a modal dialog that keeps its controls and the unit's loudspeaker output in step. A user's
 * move goes from slider to display, and the display's OnChange sends the value to the server.
 * Values from the server come in through the DataChanged handlers, which read the properties and
 * set the same controls; the loading flags keep a value being shown from being sent again. SetUnit
 * must bind the blocks before the form is shown. The first show then asks for the values and
 * starts the meter, which done() stops.
 */
#include "program/dialogs/channels/TfrmLoudspeaker.h"

#include <QApplication>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QPalette>
#include <QPointer>
#include <QScopedValueRollback>
#include <QShortcut>
#include <QTimer>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/shell/Conversions.h"
#include "program/shell/FormPositionStore.h"
#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"
#include "program/shell/PictureButton.h"
#include "program/shell/TfrmMessages.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// ApplyAECRef enables volume and equalization at this value of AECRef and disables them at any
// other.
constexpr short kAecRefLoudspeaker = 3;
// Both toggle buttons share the up picture and differ only in the down one.
constexpr unsigned kToggleUp = 147;
constexpr unsigned kSonvexaDown = 183;
constexpr unsigned kMuteDown = 154;

// The slider belongs to its Qt parent, which deletes it; the form keeps only a plain pointer. The
// range is the one the user can choose from, such as -14 to 18 for the volume.
controls::TbsMinMaxSlider* MakeSlider(QWidget* parent, const char* name, QRect at, double min,
                                      double max) {
    auto* slider = new controls::TbsMinMaxSlider(parent);
    slider->setObjectName(QString::fromLatin1(name));
    slider->SetShowMinMax(false);
    slider->SetOrientation(controls::borVertical);
    slider->SetPositionMin(min);
    slider->SetPositionMax(max);
    slider->SetIncrement(1);
    slider->SetBackGroundColor(QColor(shell::TfrmMessages::kDialogColour));
    slider->SetTrackColor(QColor(255, 255, 255));
    slider->setGeometry(at);
    return slider;
}

controls::ValueDisplay* MakeDisplay(QWidget* parent, const char* name, QRect at) {
    auto* display = new controls::ValueDisplay(parent);
    display->setObjectName(QString::fromLatin1(name));
    display->SetUnitText(QStringLiteral(" dB"));
    display->setGeometry(at);
    return display;
}

QLabel* MakeLabel(QWidget* parent, const QString& text, QRect at) {
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(at);
    return label;
}

// A slider copies its position, cut toward zero, to its display; the display sends.
void LinkToDisplay(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display) {
    // The lambda holds both raw pointers, so slider and display must live equally long; here both
    // hang on the same panel or group. A position of 3.7 reaches the display as 3, and -3.7 as -3.
    slider->OnPositionChange = [slider, display] {
        display->SetValue(std::trunc(slider->Position()));
    };
}

// Sets the display itself rather than relying on the slider to report a change. The position is
// read back from the slider, so the display follows what the slider holds even if that differs
// from `value`. The caller must have loading_ set, or the display's OnChange would send the value
// to the unit.
void ShowOnSlider(controls::TbsMinMaxSlider* slider, controls::ValueDisplay* display,
                  double value) {
    slider->SetPosition(value);
    display->SetValue(std::trunc(slider->Position()));
}

}  // namespace

TfrmLoudspeaker::TfrmLoudspeaker(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmLoudspeaker"));
    setWindowTitle(QStringLiteral("Loudspeaker"));
    setProperty("helpContext", kHelpContext);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(shell::TfrmMessages::kDialogColour));
    setPalette(colours);
    setAutoFillBackground(true);
    setFixedSize(330, 300);

    // Everything sits on one panel held at the bottom right of the form.
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlMain"));
    panel->setGeometry(0, 0, 330, 300);

    lblVolume_ = MakeLabel(panel, QStringLiteral("Volume"), {8, 8, 56, 16});
    lblVolume_->setObjectName(QStringLiteral("lblVolume"));
    sldVolume_ = MakeSlider(panel, "sldVolume", {10, 30, 52, 170}, -14, 18);
    dspVolume_ = MakeDisplay(panel, "dspVolume", {8, 206, 56, 22});

    grpEqualization_ = new QGroupBox(QStringLiteral(" Equalization "), panel);
    grpEqualization_->setObjectName(QStringLiteral("grpEqualization"));
    grpEqualization_->setGeometry(72, 4, 180, 230);
    // Names, sliders and displays are matched by index, so the three arrays must keep the same
    // order: low, mid, high.
    const char* bandNames[] = {"Low", "Mid", "High"};
    controls::TbsMinMaxSlider** sliders[] = {&sldEqualizationLow_, &sldEqualizationMid_,
                                             &sldEqualizationHigh_};
    controls::ValueDisplay** displays[] = {&dspEqualizationLow_, &dspEqualizationMid_,
                                           &dspEqualizationHigh_};
    for (int band = 0; band < 3; ++band) {
        // The columns start at 6, 64 and 122; the last one is 52 wide and ends at 174, inside the
        // group's width of 180.
        const int x = 6 + band * 58;
        const QString name = QString::fromLatin1(bandNames[band]);
        MakeLabel(grpEqualization_, name, {x, 20, 52, 16})
            ->setObjectName(QStringLiteral("lblEqualization") + name);
        *sliders[band] =
            MakeSlider(grpEqualization_, ("sldEqualization" + name).toLatin1().constData(),
                       {x, 38, 52, 156}, -12, 12);
        *displays[band] = MakeDisplay(
            grpEqualization_, ("dspEqualization" + name).toLatin1().constData(), {x, 200, 52, 22});
    }

    MakeLabel(panel, QStringLiteral("Meter"), {260, 8, 62, 16});
    lbrMeter_ = new controls::LedBar(panel);
    lbrMeter_->setObjectName(QStringLiteral("lbrMeter"));
    lbrMeter_->SetRange(-30, 18);
    lbrMeter_->SetSectionEnds(4, 16);
    lbrMeter_->setGeometry(284, 30, 14, 170);
    dspMeter_ = MakeDisplay(panel, "dspMeter", {262, 206, 60, 22});
    // Connected before the first SetValue, so that the starting value can reach the bar as well.
    // -50 lies below the bar's lowest value of -30.
    dspMeter_->OnChange = [this] { lbrMeter_->SetPosition(dspMeter_->Value()); };
    dspMeter_->SetValue(-50);

    btnMute_ = new controls::ImageToggleButton(QStringLiteral("Mute"), panel);
    btnMute_->setObjectName(QStringLiteral("btnMute"));
    btnMute_->SetToggle(true);
    btnMute_->SetPictures(kToggleUp, kMuteDown);
    btnMute_->setGeometry(8, 252, 75, 30);

    auto* grpSonvexa = new QGroupBox(QStringLiteral(" Sonvexa "), panel);
    grpSonvexa->setObjectName(QStringLiteral("grpSonvexa"));
    grpSonvexa->setGeometry(92, 238, 92, 54);
    btnSonvexa_ = new controls::ImageToggleButton(QStringLiteral("&Off"), grpSonvexa);
    btnSonvexa_->setObjectName(QStringLiteral("btnSonvexa"));
    btnSonvexa_->SetToggle(true);
    btnSonvexa_->SetPictures(kToggleUp, kSonvexaDown);
    btnSonvexa_->setGeometry(8, 18, 76, 30);

    btnClose_ = new shell::PictureButton(QStringLiteral("Close"), panel);
    btnClose_->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*btnClose_);
    btnClose_->setGeometry(246, 252, 76, 30);
    // A QPushButton in a dialog is auto-default unless told otherwise, and Enter would then press
    // one of these, for instance Mute, while the user is working on a slider.
    for (QPushButton* button :
         std::initializer_list<QPushButton*>{btnMute_, btnSonvexa_, btnClose_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    LinkToDisplay(sldVolume_, dspVolume_);
    LinkToDisplay(sldEqualizationLow_, dspEqualizationLow_);
    LinkToDisplay(sldEqualizationMid_, dspEqualizationMid_);
    LinkToDisplay(sldEqualizationHigh_, dspEqualizationHigh_);
    // Only the displays send, so a value passes through one place whether it came from the slider
    // or from the display itself. Volume has its own handler, while the three bands share one
    // because they are sent together.
    dspVolume_->OnChange = [this] { VolumeChanged(); };
    for (controls::ValueDisplay* display :
         {dspEqualizationLow_, dspEqualizationMid_, dspEqualizationHigh_})
        display->OnChange = [this] { EqualizationChanged(); };
    btnMute_->OnClick = [this] { MuteClicked(); };
    btnSonvexa_->OnClick = [this] { SonvexaClicked(); };
    connect(btnClose_, &QPushButton::clicked, this, &QDialog::reject);

    // Escape closes whichever control has the focus (the form sees keys first).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);

    // The connections are made before SetUnit binds anything, so no event that follows the binding
    // is missed.
    connect(&output_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { OutputDataChanged(ordinal); });
    connect(&output_, &client::TTANDUBlock::MeterChanged, this,
            [this](EMeterType type, float value) { OutputMeterChanged(type, value); });
    connect(&telcoRx_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { TelcoRxDataChanged(ordinal); });
    connect(&unit_, &client::TTANDUUnit::DataChanged, this,
            [this](EPropertyOrd ordinal) { UnitDataChanged(ordinal); });

    // Volume and equalization stay disabled until ApplyAECRef has read the reference from the
    // unit.
    SetLevelEnabled(false);
}

// Runs while the widget still exists, so its position can still be read. This also covers a form
// that SetUnit refused and that was never shown.
TfrmLoudspeaker::~TfrmLoudspeaker() {
    shell::SaveFormTempPosition(*this);
}

QColor TfrmLoudspeaker::GreyTextColour() {
    return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
}

// Only a failure to bind the unit itself is reported and returned. Failures with the output or the
// telephone channel are swallowed here, and FormShow and the handlers test isBound() instead.
bool TfrmLoudspeaker::SetUnit(const Unit& unit) {
    if (!unit) {
        presenter_.showModal({QStringLiteral("Unit interface is nil"), QStringLiteral("Error"),
                              shell::BoxStyle::fromFlags(shell::kBoxFlagsError)});
        return false;
    }
    if (!client::runServerCommand(presenter_, [&] { unit_.bind(unit); })) return false;
    // A unit without a loudspeaker output (or one gone meanwhile) gives no output; the
    // form then closes as it shows.
    try {
        ITANDUOutputProxy output;
        check(unit.get_TANDUOutput(kLoudspeakerOutput, &output));
        if (output) output_.bind(output);
    } catch (const client::ServerError&) {
        output_.unbind();
    }
    // The telephone channel is optional: without it the form still opens, and the Sonvexa button
    // then changes only its own look.
    try {
        ITANDUTelcoRxProxy telcoRx;
        check(unit.get_TANDUTelcoRx(&telcoRx));
        if (telcoRx) telcoRx_.bind(telcoRx);
    } catch (const client::ServerError&) {
        telcoRx_.unbind();
    }
    return true;
}

void TfrmLoudspeaker::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt sends a show event each time the window is shown again, but the values should be
    // requested and the meter started only once.
    if (shown_) return;
    shown_ = true;
    FormShow();
}

void TfrmLoudspeaker::FormShow() {
    if (!unit_.isBound() || !output_.isBound()) {
        // Closing is put off until control is back in the event loop, because the dialog is still
        // in the middle of being shown here.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    const ITANDUOutputProxy output = output_.object();
    // Nothing is filled in here directly: the handlers connected to DataChanged read and show the
    // values. Each block has its own command, so a failure with the output does not keep the
    // telephone channel or the unit from being asked.
    client::runServerCommand(presenter_, [&] {
        EQuality quality = QUALITY_UNKNOWN;
        check(output.get_Quality(&quality));
        // Values that are not current are moved forward first, before the announcement leads the
        // handlers to read them.
        if (quality != QUALITY_CURRENT) check(output.PrioritizePending());
        check(output.FireDataChanged(PRP_ALL));
    });
    if (telcoRx_.isBound()) {
        const ITANDUTelcoRxProxy telcoRx = telcoRx_.object();
        client::runServerCommand(presenter_, [&] {
            EQuality quality = QUALITY_UNKNOWN;
            check(telcoRx.get_Quality(&quality));
            if (quality != QUALITY_CURRENT) check(telcoRx.PrioritizePending());
            check(telcoRx.FireDataChanged(PRP_ALL));
        });
    }
    // Leads through UnitDataChanged to ApplyAECRef, which decides whether the controls disabled in
    // the constructor become usable.
    client::runServerCommand(presenter_,
                             [&] { check(unit_.object().FireDataChanged(PRP_AECREF)); });
    // The loudspeaker's meter runs whenever this dialog is open; it has no box of its own.
    client::runServerCommand(presenter_, [&] {
        VariantBool comm;
        check(output.get_HasComm(&comm));
        // The meter is switched only while the unit has communication; SwitchMeterOff makes the
        // same test before stopping it.
        if (comm.isTrue()) check(output.put_MeterStatus(MT_POSTGAIN, TGL_ON));
    });
}

void TfrmLoudspeaker::done(int result) {
    // done() can be reached more than once, for example by Escape and by the delayed reject of
    // FormShow, but the meter is stopped just the first time.
    if (!closed_) {
        closed_ = true;
        SwitchMeterOff();
    }
    QDialog::done(result);
}

void TfrmLoudspeaker::SwitchMeterOff() {
    if (!output_.isBound()) return;
    // A unit or server already gone has no meter left to stop.
    try {
        const ITANDUOutputProxy output = output_.object();
        VariantBool comm;
        check(output.get_HasComm(&comm));
        if (comm.isTrue()) check(output.put_MeterStatus(MT_POSTGAIN, TGL_OFF));
    } catch (const client::ServerError&) {
    }
}

// Serves both as event handler and as the way back after a refused change, when the senders call
// it with the one property to reread. PRP_ALL rereads everything, and the first read that fails
// ends the rest.
void TfrmLoudspeaker::OutputDataChanged(EPropertyOrd ordinal) {
    if (!output_.isBound()) return;
    const ITANDUOutputProxy output = output_.object();
    // Setting the displays below triggers their OnChange. The flag makes VolumeChanged and
    // EqualizationChanged return at once, and the rollback restores its former value on every way
    // out, also when calls are nested.
    QScopedValueRollback<bool> loading(loading_, true);
    client::runServerCommand(presenter_, [&] {
        if (ordinal == PRP_ALL || ordinal == PRP_EQ) {
            // All three bands are read before one is shown, so a failed read leaves the sliders as
            // they were instead of mixing old and new values.
            float low = 0, mid = 0, high = 0;
            check(output.get_EQLow(&low));
            check(output.get_EQMid(&mid));
            check(output.get_EQHigh(&high));
            ShowOnSlider(sldEqualizationLow_, dspEqualizationLow_, low);
            ShowOnSlider(sldEqualizationMid_, dspEqualizationMid_, mid);
            ShowOnSlider(sldEqualizationHigh_, dspEqualizationHigh_, high);
        }
        if (ordinal == PRP_ALL || ordinal == PRP_GAIN) {
            float gain = 0;
            check(output.get_Gain(&gain));
            ShowOnSlider(sldVolume_, dspVolume_, gain);
        }
        if (ordinal == PRP_ALL || ordinal == PRP_MUTE) {
            EOnOffToggle mute = TGL_OFF;
            check(output.get_Mute(&mute));
            btnMute_->SetDown(shell::OnOffToBool(mute));
        }
    });
}

void TfrmLoudspeaker::TelcoRxDataChanged(EPropertyOrd ordinal) {
    if (!telcoRx_.isBound() || (ordinal != PRP_ALL && ordinal != PRP_SONVEXA)) return;
    // Sonvexa has a flag of its own, so loading the output does not block a click on this button,
    // nor the other way round.
    QScopedValueRollback<bool> loading(loadingSonvexa_, true);
    client::runServerCommand(presenter_, [&] {
        EOnOffToggle sonvexa = TGL_OFF;
        check(telcoRx_.object().get_Sonvexa(&sonvexa));
        ShowSonvexa(sonvexa == TGL_ON);
    });
}

void TfrmLoudspeaker::UnitDataChanged(EPropertyOrd ordinal) {
    // A whole new configuration (PRP_ALL) may bring another reference as well.
    if (ordinal == PRP_AECREF || ordinal == PRP_ALL) ApplyAECRef();
}

// If the reference cannot be read, the controls keep their present state. A reading of 3 enables
// them; 1, for example, disables them.
void TfrmLoudspeaker::ApplyAECRef() {
    if (!unit_.isBound()) return;
    std::int16_t reference = 0;
    if (!client::runServerCommand(presenter_,
                                  [&] { check(unit_.object().get_AECRef(&reference)); }))
        return;
    SetLevelEnabled(reference == kAecRefLoudspeaker);
}

void TfrmLoudspeaker::SetLevelEnabled(bool enabled) {
    // The group carries its band labels, sliders and displays along.
    grpEqualization_->setEnabled(enabled);
    sldVolume_->setEnabled(enabled);
    lblVolume_->setEnabled(enabled);
    // The tracks and display backgrounds are coloured explicitly, so disabling the widgets is not
    // enough and the colours have to be set back on enabling too.
    const QColor track = enabled ? QColor(255, 255, 255) : GreyTextColour();
    const QColor panel = enabled ? QColor(0, 0, 0) : GreyTextColour();
    for (controls::TbsMinMaxSlider* slider :
         {sldVolume_, sldEqualizationLow_, sldEqualizationMid_, sldEqualizationHigh_})
        slider->SetTrackColor(track);
    for (controls::ValueDisplay* display :
         {dspVolume_, dspEqualizationLow_, dspEqualizationMid_, dspEqualizationHigh_})
        display->SetBackGroundColor(panel);
}

void TfrmLoudspeaker::OutputMeterChanged(EMeterType meterType, float value) {
    // Other meter types may arrive on the same signal and are dropped. The bar follows through the
    // display's OnChange.
    if (meterType == MT_POSTGAIN) dspMeter_->SetValue(value);
}

void TfrmLoudspeaker::VolumeChanged() {
    if (loading_ || !output_.isBound()) return;
    const ITANDUOutputProxy output = output_.object();
    // The unit is sent whole decibels. Halves round away from zero, so 4.5 becomes 5 and -4.5
    // becomes -5.
    const auto gain = static_cast<float>(std::round(dspVolume_->Value()));
    if (client::runServerCommand(presenter_, [&] {
            check(output.put_Gain(gain));
            check(output.FireDataChanged(PRP_GAIN));
        }))
        return;
    // Show what the unit holds, not the value it refused.
    OutputDataChanged(PRP_GAIN);
}

// Moving one band sends all three, taken from the displays. That is why loading_ matters here:
// while new values are being shown, setting Low first would otherwise send the old Mid and High
// back to the unit.
void TfrmLoudspeaker::EqualizationChanged() {
    if (loading_ || !output_.isBound()) return;
    const ITANDUOutputProxy output = output_.object();
    const auto high = static_cast<float>(dspEqualizationHigh_->Value());
    const auto mid = static_cast<float>(dspEqualizationMid_->Value());
    const auto low = static_cast<float>(dspEqualizationLow_->Value());
    if (client::runServerCommand(presenter_, [&] {
            // Bands set while the equalizer is off would not be heard.
            EOnOffToggle selected = TGL_OFF;
            check(output.get_EQSel(&selected));
            if (selected == TGL_OFF) {
                check(output.put_EQSel(TGL_ON));
                check(output.FireDataChanged(PRP_EQSEL));
            }
            // EQSet takes the bands from high to low, the reverse of their order on the form.
            check(output.EQSet(high, mid, low));
            check(output.FireDataChanged(PRP_EQ));
        }))
        return;
    OutputDataChanged(PRP_EQ);
}

void TfrmLoudspeaker::MuteClicked() {
    if (loading_ || !output_.isBound()) return;
    const ITANDUOutputProxy output = output_.object();
    // The button is a toggle, so Down() is already the state the user has just asked for.
    const bool muted = btnMute_->Down();
    if (client::runServerCommand(presenter_, [&] {
            check(output.put_Mute(muted ? TGL_ON : TGL_OFF));
            // The main window shows the loudspeaker's mute from the unit's event.
            check(unit_.object().FireDataChanged(PRP_MUTE));
        }))
        return;
    // The button has already changed its look, so after a refusal the unit's mute is read back to
    // correct it.
    OutputDataChanged(PRP_MUTE);
}

void TfrmLoudspeaker::SonvexaClicked() {
    if (loadingSonvexa_ || !telcoRx_.isBound()) {
        // With nothing to send, the caption is still brought into line with the button's position.
        ShowSonvexa(btnSonvexa_->Down());
        return;
    }
    const ITANDUTelcoRxProxy telcoRx = telcoRx_.object();
    const bool on = btnSonvexa_->Down();
    // The caption changes before the server answers; if the command fails, TelcoRxDataChanged
    // below shows the unit's state again.
    ShowSonvexa(on);
    if (client::runServerCommand(presenter_, [&] {
            check(telcoRx.put_Sonvexa(on ? TGL_ON : TGL_OFF));
            check(telcoRx.FireDataChanged(PRP_SONVEXA));
        }))
        return;
    TelcoRxDataChanged(PRP_SONVEXA);
}

// Position and caption are set together here, so the button cannot read "On" while it is up.
void TfrmLoudspeaker::ShowSonvexa(bool on) {
    btnSonvexa_->SetDown(on);
    btnSonvexa_->setText(on ? QStringLiteral("On") : QStringLiteral("Off"));
}

void ShowLoudspeaker(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                     shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // `shown` becomes null when the form on the stack is destroyed. While it is set, a further
    // call only raises the open window, even if it names another unit.
    static QPointer<TfrmLoudspeaker> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmLoudspeaker form(presenter, parent);
    shown = &form;
    shell::RestoreFormTempPosition(form, false);
    // SetUnit has already shown its box when it fails, so the form is dropped without being shown.
    if (!form.SetUnit(unit)) return;
    form.exec();
}

}  // namespace dialogs
