/*
 * Runs the mixer console: source strips stacked under a header whose five panels stand over the
 * strips' routing columns. SetUnit binds the unit and its matrix, builds the strips from the
 * microphone count and loads their values. User changes go out through Send, which gets a write
 * and a matching reread; server events come back through UnitChanged, MatrixChanged and
 * MeterChanged, which read the current value and refresh the control concerned. Two flags break
 * loops between the directions: loading_ while controls are being filled, and muting_ while the
 * dialog announces its own mute. Meters are switched on when the dialog is shown and off in done.
 */
#include "program/dialogs/routing/TfrmTANDUAudioMixer.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/routing/RoutingColours.h"
#include "program/dialogs/routing/TfmeInputChannel.h"
#include "program/dialogs/routing/TfmeMatrixCell.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/dialogs/shared/ServerWrite.h"
#include "program/dialogs/shared/UnitTypes.h"
#include "program/shell/ChannelCodes.h"
#include "program/shell/Conversions.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/PictureButton.h"
#include "program/shell/Rounding.h"
#include "program/shell/TDLLRes.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;
using shell::BoolToOnOff;
using shell::OnOffToBool;

namespace {

// These two widths repeat TfmeInputChannel::kPanelWidth and TfmeMatrixCell::kWidth and must change
// with them, or the header panels no longer stand over their cells.
constexpr int kPictureWidth = 296;
constexpr int kColumnWidth = 141;
constexpr unsigned kMixerPicture = 143;
constexpr int kQ47HelpContext = 14;
constexpr int kOtherHelpContext = 28;

// The order is left to right on screen. The names table in the constructor and kCells in the strip
// follow the same order.
enum PanelIndex { kLoudspeaker, kLineOutput, kTelcoTx, kUsbTx, kRecord };

// The ticks are kept in a list shared through a singleton, not in the dialog, so a freshly built
// mixer can start from them.
shell::MeterEnableList& Meters() {
    return shell::MeterEnableList::instance();
}

}  // namespace

// Builds the parts that do not depend on the unit: header, five destination panels, close button
// and event connections. The strips wait for SetUnit, because their number comes from the unit.
TfrmTANDUAudioMixer::TfrmTANDUAudioMixer(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      presenter_(presenter) {
    setObjectName(QStringLiteral("frmTANDUAudioMixer"));
    setWindowTitle(shell::TDLLRes::instance().GetLongString(kCaptionString));
    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(RoutingColours::kForm));
    setPalette(colours);
    setAutoFillBackground(true);

    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("pnlHeader"));
    header_->setGeometry(0, 0, kPictureWidth + 5 * kColumnWidth, kStripsTop - 1);
    auto* picture = new QLabel(header_);
    picture->setObjectName(QStringLiteral("imgMixer"));
    picture->setGeometry(0, 0, kPictureWidth, kStripsTop - 1);
    picture->setPixmap(shell::TDLLRes::instance().LoadBitmap(kMixerPicture));
    picture->setScaledContents(true);

    // Outputs are told apart by channel: 1 is record, 2 line output and 3 loudspeaker. Telephone
    // and USB transmit have one destination each.
    panels_[kLoudspeaker] = {GRP_OUTPUT, 3};
    panels_[kLineOutput] = {GRP_OUTPUT, 2};
    panels_[kTelcoTx] = {GRP_TELCOTX, 1};
    panels_[kUsbTx] = {GRP_USB_OUT, 1};
    panels_[kRecord] = {GRP_OUTPUT, 1};
    const struct {
        const char* caption;
        const char* prefix;
        const char* box;
    } names[] = {
        {"Loud Speaker", "Speaker", "ckbLoudSpeaker"},
        {"Line Output", "LineOutput", "ckbLineOutput"},
        {"Telephone Tx", "TelcoTx", "ckbTelcoTx"},
        {"USB Tx", "UsbTx", "ckbUsbTx"},
        {"Record", "Record", "ckbRecord"},
    };
    for (int i = 0; i < 5; ++i) {
        QWidget* panel = BuildPanel(panels_[i], QLatin1String(names[i].caption),
                                    QLatin1String(names[i].prefix), QLatin1String(names[i].box));
        panel->setGeometry(kPictureWidth + i * kColumnWidth, 0, kColumnWidth, kStripsTop - 1);
    }
    // The USB transmit gain is the box's own.
    panels_[kUsbTx].slider->hide();
    panels_[kUsbTx].gain->hide();

    auto* close = new shell::PictureButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    shell::LoadStandardButtonPictures(*close);
    close->setAutoDefault(false);
    close->resize(64, 32);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    closeButton_ = close;
    // A provisional size for a console without strips; BuildStrips sets the final height and moves
    // the button again.
    setFixedSize(kPictureWidth + 5 * kColumnWidth, kStripsTop + 16 + 32 + 8);
    closeButton_->move(width() - 64 - 8, kStripsTop + 16);

    // The handlers use check, which throws when the server refuses. Running them inside
    // runServerCommand keeps the exception from leaving a Qt slot, which Qt does not support.
    connect(&unitEvents_, &client::TTANDUUnit::DataChanged, this, [this](EPropertyOrd ordinal) {
        client::runServerCommand(presenter_, [&] { UnitChanged(ordinal); });
    });
    connect(&matrixEvents_, &client::TTANDUBlock::DataChanged, this, [this](EPropertyOrd ordinal) {
        client::runServerCommand(presenter_, [&] { MatrixChanged(ordinal); });
    });
    connect(&matrixEvents_, &client::TTANDUBlock::MeterChanged, this,
            [this](EMeterType type, float value) {
                client::runServerCommand(presenter_, [&] { MeterChanged(type, value); });
            });
}

// Fills a Panel with its widgets and connects them. The callbacks read group and channel from the
// Panel when they run, so those must be set in it, as the constructor does before calling this.
QWidget* TfrmTANDUAudioMixer::BuildPanel(Panel& panel, const QString& caption,
                                         const QString& prefix, const QString& meterBox) {
    auto* box = new QWidget(header_);
    box->setObjectName(QStringLiteral("pnl%1").arg(prefix));
    QPalette colours = box->palette();
    colours.setColor(QPalette::Window, QColor(RoutingColours::kPanel));
    box->setPalette(colours);
    box->setAutoFillBackground(true);
    // Rows of their own, so the meter takes what the mute button leaves of its row.
    // Tight rows: the slider's labels need their room under the track.
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(3, 1, 3, 1);
    column->setSpacing(1);
    panel.caption = new QLabel(caption, box);
    panel.caption->setObjectName(QStringLiteral("lbl%1").arg(prefix));
    panel.slider = new controls::TbsMinMaxSlider(box);
    panel.slider->setObjectName(QStringLiteral("sld%1Gain").arg(prefix));
    panel.slider->SetShowMinMax(false);
    panel.slider->SetOrientation(controls::borHorizontal);
    panel.slider->SetPositionMin(-14);
    panel.slider->SetPositionMax(18);
    panel.slider->SetIncrement(1);
    panel.slider->setFixedHeight(34);
    panel.gain = new controls::ValueDisplay(box);
    panel.gain->setObjectName(QStringLiteral("dsp%1Gain").arg(prefix));
    panel.gain->SetUnitText(QStringLiteral(" dB"));
    panel.gain->setFixedSize(46, 18);
    panel.meter = new PostGainMeter(true, box);
    panel.meter->Display()->setObjectName(QStringLiteral("dsp%1").arg(prefix));
    panel.meter->Display()->setFixedWidth(46);
    panel.meter->Bar()->setObjectName(QStringLiteral("lbr%1").arg(prefix));
    panel.meter->CheckBox()->setObjectName(meterBox);
    panel.mute = new controls::ImageToggleButton(QString(), box);
    panel.mute->setObjectName(QStringLiteral("btn%1Mute").arg(prefix));
    panel.mute->SetToggle(true);
    panel.mute->SetPictures(LevelButtons::kMuteUp, LevelButtons::kMuteDown);
    panel.mute->setFixedSize(25, 25);
    column->addWidget(panel.caption);
    auto* gainRow = new QHBoxLayout;
    gainRow->setSpacing(2);
    gainRow->addWidget(panel.slider, 1);
    gainRow->addWidget(panel.gain);
    column->addLayout(gainRow);
    auto* meterRow = new QHBoxLayout;
    meterRow->setSpacing(2);
    meterRow->addWidget(panel.meter, 1);
    meterRow->addWidget(panel.mute);
    column->addLayout(meterRow);

    // The lambdas keep this pointer for as long as the widgets live, so the Panel must stay at its
    // address.
    Panel* self = &panel;
    // As on a strip, the slider just feeds the display, and the display's OnChange sends the gain.
    // There is no flag here for loading; Send is told of loading_ instead.
    panel.slider->OnPositionChange = [self] {
        self->gain->SetValue(std::trunc(self->slider->Position()));
    };
    panel.gain->OnChange = [this, self] {
        SendGain(self->group, self->channel, self->gain->Value());
    };
    // The last argument says the mute is not a strip's, so SendMute writes it without announcing a
    // change.
    panel.mute->OnClick = [this, self] {
        SendMute(self->group, self->channel, self->mute->Down(), false);
    };
    connect(panel.meter->CheckBox(), &QCheckBox::clicked, this, [this, self](bool ticked) {
        MeterBoxClicked(self->group, self->channel, ticked, *self->meter);
    });
    return box;
}

// The channel is compared for GRP_OUTPUT alone, which has three panels; the telephone and USB
// panels are found by group whatever the channel. A source group gives null.
TfrmTANDUAudioMixer::Panel* TfrmTANDUAudioMixer::PanelFor(EGroup group, int channel) {
    for (Panel& panel : panels_)
        if (panel.group == group && (group != GRP_OUTPUT || panel.channel == channel))
            return &panel;
    return nullptr;
}

// The cast adds no write: PanelFor just searches, and the result is const again.
const TfrmTANDUAudioMixer::Panel* TfrmTANDUAudioMixer::PanelOf(EGroup group, int channel) const {
    return const_cast<TfrmTANDUAudioMixer*>(this)->PanelFor(group, channel);
}

// Group and channel must both match, since a group can have several strips: GRP_LINE_INPUT 1 is
// Playback and GRP_LINE_INPUT 2 is Line Input.
TfmeInputChannel* TfrmTANDUAudioMixer::Strip(EGroup group, int channel) const {
    for (TfmeInputChannel* strip : strips_)
        if (strip->Group() == group && strip->Channel() == channel) return strip;
    return nullptr;
}

EMeterType TfrmTANDUAudioMixer::MeterType(EGroup group) {
    return group == GRP_MIC ? MT_PREGAIN : MT_POSTGAIN;
}

// Unlike the other reads this one does not throw: a missing unit or a refused call counts as no
// communication, so the meters are left alone without a message.
bool TfrmTANDUAudioMixer::HasComm() const {
    if (!unit_) return false;
    platform::com::VariantBool comm = platform::com::VARIANT_FALSE;
    if (platform::com::failed(unit_.get_HasComm(&comm))) return false;
    return comm != platform::com::VARIANT_FALSE;
}

// The condition passed on is true while controls are being loaded or no matrix is bound, the
// states in which a control's change is not a user's change for the server.
bool TfrmTANDUAudioMixer::Send(const std::function<void()>& write,
                               const std::function<void()>& reread) {
    return ServerWrite::Send(presenter_, loading_.IsSet() || !matrix_, write, reread);
}

// ---- binding and building ----

bool TfrmTANDUAudioMixer::SetUnit(const Unit& unit) {
    // False means a nil unit, which has been refused with a message; a refusal by the server
    // leaves as an exception from check. Strips are built before loading because LoadEverything
    // walks strips_.
    if (NilUnit::Refused(unit, presenter_)) return false;
    unit_ = unit;
    unitEvents_.bind(unit_);
    // The proxy is fetched into a local first, so a refused call leaves matrix_ as it was.
    ITANDUMatrixProxy matrix;
    check(unit_.get_TANDUMatrix(&matrix));
    matrix_ = matrix;
    matrixEvents_.bind(matrix_);
    BuildStrips();
    LoadEverything();
    return true;
}

// Creates a strip under the last one, connects it and appends it to strips_. The strips stack in
// the order of the calls, since each top is taken from the strip before.
TfmeInputChannel* TfrmTANDUAudioMixer::AddStrip(EGroup group, int channel, unsigned unavailable,
                                                const QString& label, const QString& name) {
    auto* strip = new TfmeInputChannel(this);
    strip->setObjectName(name);
    strip->Setup(group, channel, unavailable, label);
    // QRect::bottom() is the last pixel inside, so adding 2 leaves a one-pixel gap: a strip at T
    // ends at T + 43 and the next starts at T + 45.
    const int top = strips_.empty() ? kStripsTop : strips_.back()->geometry().bottom() + 2;
    strip->setGeometry(header_->x(), top, kPictureWidth + 5 * kColumnWidth,
                       TfmeInputChannel::kHeight);
    strip->OnGainChange = [this](TfmeInputChannel*, EGroup g, double gain, int ch) {
        SendGain(g, ch, gain);
    };
    strip->OnMuteChange = [this](TfmeInputChannel*, EGroup g, bool down, int ch) {
        SendMute(g, ch, down, true);
    };
    strip->OnMeterEnableChange = [this](TfmeInputChannel* s, EGroup g, bool ticked, int ch) {
        MeterBoxClicked(g, ch, ticked, *s->Meter());
    };
    // The destination arguments are ignored because SendRoute reads them from the cell.
    strip->OnCrosspointChange = [this](TfmeInputChannel* s, TfmeMatrixCell* cell, EGroup, bool down,
                                       int) { SendRoute(*s, *cell, down); };
    // Qt keeps a child hidden when it is added to a parent already on screen, so a rebuild during
    // display needs this call.
    strip->show();
    strips_.push_back(strip);
    return strip;
}

// Can run again for another unit: the old strips are deleted first, and the height follows the new
// count. A refused count therefore leaves the console without strips.
void TfrmTANDUAudioMixer::BuildStrips() {
    for (TfmeInputChannel* strip : strips_) delete strip;
    strips_.clear();
    std::int16_t mics = 0;
    check(unit_.get_ChannelCount(GRP_MIC, &mics));
    for (int n = 1; n <= mics; ++n)
        AddStrip(GRP_MIC, n, TfmeInputChannel::unLoudspeaker, shell::MicChannelName(n),
                 QStringLiteral("chlMic%1").arg(n));
    // The mask names the destination this source has no route to. Line input lacks line output,
    // telephone receive lacks telephone transmit, USB receive lacks USB transmit, and Playback
    // below has a route to all five.
    AddStrip(GRP_LINE_INPUT, 2, TfmeInputChannel::unLineOutput, QStringLiteral("Line Input"),
             QStringLiteral("chlLineInput"));
    AddStrip(GRP_TELCORX, 1, TfmeInputChannel::unTelcoTx, QStringLiteral("Telephone Rx"),
             QStringLiteral("chlTelcoRx"));
    AddStrip(GRP_USB_IN, 1, TfmeInputChannel::unUsbTx, QStringLiteral("USB Rx"),
             QStringLiteral("chlUSBRx"))
        ->HideGain(true);
    TfmeInputChannel* playback =
        AddStrip(GRP_LINE_INPUT, 1, 0, QStringLiteral("Playback"), QStringLiteral("chlPlayback"));
    // Adding 1 to bottom() gives the first free pixel. With 8 microphones there are 12 strips
    // taking 12 * 45 - 1 = 539 pixels, so the height is kStripsTop + 539 + 16 + 32 + 8.
    const int bottom = playback->geometry().bottom() + 1;
    setFixedSize(width(), bottom + 16 + closeButton_->height() + 8);
    closeButton_->move(width() - closeButton_->width() - 8, bottom + 16);
}

// ---- loading ----

void TfrmTANDUAudioMixer::LoadStrip(TfmeInputChannel& strip) {
    // Reads level and mute from the server, but takes the meter's tick from the shared list, where
    // the user's choice is kept.
    const auto channel = static_cast<std::int16_t>(strip.Channel());
    float level = 0;
    check(matrix_.get_Level1D(channel, strip.Group(), &level));
    strip.SetGain(shell::RoundHalfEven(level));
    EOnOffToggle mute = TGL_OFF;
    check(matrix_.get_Mute1D(channel, strip.Group(), &mute));
    strip.SetMute(OnOffToBool(mute));
    const bool ticked = Meters().GetMeterEnable(strip.Group(), channel, MeterType(strip.Group()));
    strip.MeterBox()->setChecked(ticked);
    // Without communication the server cannot be told to send levels, so the box keeps its tick
    // but cannot be clicked.
    strip.MeterBox()->setEnabled(HasComm());
}

// Must run while loading_ is held, as LoadEverything does: setting the slider changes the display,
// whose OnChange calls SendGain, and a panel has no flag of its own like the strip's setting_.
void TfrmTANDUAudioMixer::LoadPanel(Panel& panel) {
    const auto channel = static_cast<std::int16_t>(panel.channel);
    float level = 0;
    check(matrix_.get_Level1D(channel, panel.group, &level));
    panel.slider->SetPosition(level);
    panel.gain->SetValue(std::trunc(panel.slider->Position()));
    EOnOffToggle mute = TGL_OFF;
    check(matrix_.get_Mute1D(channel, panel.group, &mute));
    panel.mute->SetDown(OnOffToBool(mute));
    panel.meter->CheckBox()->setChecked(Meters().GetMeterEnable(panel.group, channel, MT_POSTGAIN));
    panel.meter->CheckBox()->setEnabled(HasComm());
}

void TfrmTANDUAudioMixer::LoadRouting(TfmeInputChannel& strip) {
    for (TfmeMatrixCell* cell : strip.Cells()) {
        // Cells without a route are skipped, so the server is not asked for a crosspoint that the
        // strip does not offer.
        if (cell->Mode() != TfmeMatrixCell::mdAvailable) continue;
        EMatrixStatus status = MTRX_DISABLED;
        check(matrix_.get_Status(static_cast<std::int16_t>(strip.Channel()), strip.Group(),
                                 static_cast<std::int16_t>(cell->Channel()), cell->Group(),
                                 &status));
        // A status other than MTRX_ENABLED shows the button up.
        cell->SetDown(status == MTRX_ENABLED);
    }
}

// Refreshes the whole console, after binding and when the server reports PRP_ALL. One hold covers
// the full run and ends with the scope, an exception from check included. Routing, the echo
// reference and speech lift can be applied in this order or another, because a cell stores the
// three states separately.
void TfrmTANDUAudioMixer::LoadEverything() {
    if (!matrix_) return;
    LoadingFlag::Hold hold(loading_);
    for (TfmeInputChannel* strip : strips_) LoadStrip(*strip);
    EnableTelcoRxGain();
    for (Panel& panel : panels_) LoadPanel(panel);
    for (TfmeInputChannel* strip : strips_) LoadRouting(*strip);
    ApplyAecRef();
    RedoSpeechLift();
    ShowTelcoMode();
}

// Rereads one level, for an event or to bring a control back to the server's value. Panels have
// destination groups and strips have source groups, so the two searches cannot both match; a
// channel with neither control is ignored.
void TfrmTANDUAudioMixer::LoadLevel(EGroup group, int channel) {
    LoadingFlag::Hold hold(loading_);
    float level = 0;
    check(matrix_.get_Level1D(static_cast<std::int16_t>(channel), group, &level));
    if (Panel* panel = PanelFor(group, channel)) {
        panel->slider->SetPosition(level);
        panel->gain->SetValue(std::trunc(panel->slider->Position()));
    } else if (TfmeInputChannel* strip = Strip(group, channel)) {
        strip->SetGain(shell::RoundHalfEven(level));
    }
}

// The same search as in LoadLevel. The hold keeps the refreshed button from being taken for a
// user's change.
void TfrmTANDUAudioMixer::LoadMute(EGroup group, int channel) {
    LoadingFlag::Hold hold(loading_);
    EOnOffToggle mute = TGL_OFF;
    check(matrix_.get_Mute1D(static_cast<std::int16_t>(channel), group, &mute));
    if (Panel* panel = PanelFor(group, channel)) {
        panel->mute->SetDown(OnOffToBool(mute));
    } else if (TfmeInputChannel* strip = Strip(group, channel)) {
        strip->SetMute(OnOffToBool(mute));
    }
}

// The output used as the echo canceller's reference cannot carry the microphones.
void TfrmTANDUAudioMixer::ApplyAecRef() {
    std::int16_t reference = 0;
    check(unit_.get_AECRef(&reference));
    // Reference 1 bars the microphones from record and the other sources from the loudspeaker;
    // reference 2 bars the microphones from line output and again the others from the loudspeaker.
    // Another value, such as 0 or 3, enables these cells.
    const bool lineOut = reference != 2;
    const bool record = reference != 1;
    const bool loudspeaker = reference != 1 && reference != 2;
    for (TfmeInputChannel* strip : strips_) {
        // Microphone strips have no loudspeaker route, so just their line output and record cells
        // change here; for the other strips it is the loudspeaker cell.
        if (strip->Group() == GRP_MIC) {
            strip->SetCellEnabled(GRP_OUTPUT, 2, lineOut);
            strip->SetCellEnabled(GRP_OUTPUT, 1, record);
        } else {
            strip->SetCellEnabled(GRP_OUTPUT, 3, loudspeaker);
        }
    }
}

// Marks speech lift on the microphone strips. It depends on two values, the microphone's own
// setting and the unit's echo reference, so it is run again when either changes.
void TfrmTANDUAudioMixer::RedoSpeechLift() {
    std::int16_t reference = 0;
    check(unit_.get_AECRef(&reference));
    for (TfmeInputChannel* strip : strips_) {
        if (strip->Group() != GRP_MIC) continue;
        ITANDUMicProxy mic;
        check(unit_.get_TANDUMic(static_cast<std::int16_t>(strip->Channel()), &mic));
        EOnOffToggle lift = TGL_OFF;
        check(mic.get_SpeechLift(&lift));
        const bool on = OnOffToBool(lift);
        // The three outputs are set each time, so the mark leaves the old output when the
        // reference moves. With lift on and reference 2, line output is marked and outputs 1 and 3
        // are cleared; reference 3 puts the words in the empty loudspeaker cell.
        for (int output = 1; output <= 3; ++output)
            strip->SetCellSpeechLift(GRP_OUTPUT, output, on && output == reference);
    }
}

// While the telephone receiver's level control is on, the strip's gain is disabled.
void TfrmTANDUAudioMixer::EnableTelcoRxGain() {
    TfmeInputChannel* strip = Strip(GRP_TELCORX, 1);
    // Unit events are bound before the strips are built, so the strip may not exist yet.
    if (strip == nullptr) return;
    ITANDUTelcoRxProxy telcoRx;
    check(unit_.get_TANDUTelcoRx(&telcoRx));
    EOnOffToggle levelControl = TGL_OFF;
    check(telcoRx.get_LevelControl(&levelControl));
    strip->SetGainEnabled(!OnOffToBool(levelControl));
}

// The headset names need both conditions, the box present and the headset mode; in headset mode
// without the box the telephone names stay.
void TfrmTANDUAudioMixer::ShowTelcoMode() {
    platform::com::VariantBool box = platform::com::VARIANT_FALSE;
    check(unit_.get_UsbBobPresent(&box));
    ETelcoMode mode{};
    check(unit_.get_TelcoMode(&mode));
    const bool headset = box != platform::com::VARIANT_FALSE && mode == TELCO_MODE_HEADSET;
    if (TfmeInputChannel* strip = Strip(GRP_TELCORX, 1))
        strip->SetLabel(headset ? QStringLiteral("Headset Rx") : QStringLiteral("Telephone Rx"));
    panels_[kTelcoTx].caption->setText(headset ? QStringLiteral("Headset Tx")
                                               : QStringLiteral("Telephone Tx"));
}

// ---- writing ----

void TfrmTANDUAudioMixer::SendGain(EGroup group, int channel, double gain) {
    // The write narrows the channel and gain to the server's types. The reread goes through
    // LoadLevel, which finds the right control from the group, so panels and strips share this
    // method.
    Send(
        [&] {
            check(matrix_.put_Level1D(static_cast<std::int16_t>(channel), group,
                                      static_cast<float>(gain)));
        },
        [&] { LoadLevel(group, channel); });
}

// Writes a mute from a panel or a strip. For a strip it also announces the change, so that others
// listening to the same objects can refresh.
void TfrmTANDUAudioMixer::SendMute(EGroup group, int channel, bool down, bool strip) {
    Send(
        [&] {
            check(matrix_.put_Mute1D(static_cast<std::int16_t>(channel), group, BoolToOnOff(down)));
            // A panel's mute ends with the write; muting_ stays untouched.
            if (!strip) return;
            // Cleared on every way out, a refusal included.
            struct Muting {
                // While this flag is set MatrixChanged returns at once, so the announcement below
                // does not make the dialog reload the button just clicked.
                bool& flag;
                explicit Muting(bool& f) : flag(f) { flag = true; }
                ~Muting() { flag = false; }
            } muting(muting_);
            // Only a microphone strip is a microphone's mute.
            if (group == GRP_MIC) {
                ITANDUMicProxy mic;
                check(unit_.get_TANDUMic(static_cast<std::int16_t>(channel), &mic));
                check(mic.FireDataChanged(PRP_MUTE));
            }
            // Fired last, after the write, so a listener that rereads on this event gets the new
            // mute.
            check(matrix_.FireDataChanged(PRP_MUTE));
        },
        [&] { LoadMute(group, channel); });
}

// Writes one crosspoint from the strip's source to the cell's destination and then announces it.
// Strip and cell are captured by reference, so they must outlive the Send call.
void TfrmTANDUAudioMixer::SendRoute(TfmeInputChannel& strip, TfmeMatrixCell& cell, bool down) {
    const auto srcChannel = static_cast<std::int16_t>(strip.Channel());
    const auto destChannel = static_cast<std::int16_t>(cell.Channel());
    Send(
        [&] {
            check(matrix_.put_Status(srcChannel, strip.Group(), destChannel, cell.Group(),
                                     down ? MTRX_ENABLED : MTRX_DISABLED));
            // muting_ is not set here: if the event reaches MatrixChanged, it rereads the status
            // and sets the cell to what the server holds.
            check(matrix_.FireDataChanged(PRP_STATUS));
        },
        [&] {
            // The button may already show a state the server did not take, so it is set from the
            // status the server reports.
            LoadingFlag::Hold hold(loading_);
            EMatrixStatus status = MTRX_DISABLED;
            check(
                matrix_.get_Status(srcChannel, strip.Group(), destChannel, cell.Group(), &status));
            cell.SetDown(status == MTRX_ENABLED);
        });
}

// Switches one meter and remembers the choice. A microphone is switched by its pre-gain meter
// type, the other channels by post-gain.
void TfrmTANDUAudioMixer::MeterBoxClicked(EGroup group, int channel, bool ticked,
                                          PostGainMeter& meter) {
    const EMeterType type = MeterType(group);
    if (matrix_ && HasComm()) {
        client::runServerCommand(presenter_, [&] {
            check(matrix_.put_MeterStatus1D(static_cast<std::int16_t>(channel), group, type,
                                            BoolToOnOff(ticked)));
        });
    }
    // Stored even when the server was not asked or refused, so the choice is applied the next time
    // SwitchMeters turns the meters on.
    Meters().SetMeterEnable(group, static_cast<std::int16_t>(channel), type, ticked);
    // Once unticked, MeterChanged drops this meter's levels, so the last one would stay on the bar
    // without this.
    if (!ticked) meter.ShowOff();
}

// Switching on enables the ticked meters and switches the others off; switching off disables them
// all. The list of ticks is just read, so the user's choice survives closing the dialog. The loops
// form one command, and a refusal ends it.
void TfrmTANDUAudioMixer::SwitchMeters(bool on) {
    if (!matrix_ || !HasComm()) return;
    client::runServerCommand(presenter_, [&] {
        for (const Panel& panel : panels_) {
            const bool enabled =
                on && Meters().GetMeterEnable(panel.group, static_cast<std::int16_t>(panel.channel),
                                              MT_POSTGAIN);
            check(matrix_.put_MeterStatus1D(static_cast<std::int16_t>(panel.channel), panel.group,
                                            MT_POSTGAIN, BoolToOnOff(enabled)));
        }
        for (const TfmeInputChannel* strip : strips_) {
            const auto channel = static_cast<std::int16_t>(strip->Channel());
            const EMeterType type = MeterType(strip->Group());
            const bool enabled = on && Meters().GetMeterEnable(strip->Group(), channel, type);
            check(matrix_.put_MeterStatus1D(channel, strip->Group(), type, BoolToOnOff(enabled)));
        }
    });
}

// ---- the server's events ----

void TfrmTANDUAudioMixer::MatrixChanged(EPropertyOrd ordinal) {
    // An event carries only the property, so the channel it concerns is read from the matrix. An
    // event raised by the dialog's own mute is ignored.
    if (muting_ || !matrix_) return;
    if (ordinal == PRP_ALL) {
        LoadEverything();
        return;
    }
    // Other properties leave here, before the server is asked for the channel.
    if (ordinal != PRP_LEVEL && ordinal != PRP_STATUS && ordinal != PRP_MUTE) return;
    // Level and mute changes name their channel through the source fields even when it is a
    // destination: LoadLevel and LoadMute look among the panels as well as the strips.
    std::int16_t channel = 0;
    EGroup group{};
    check(matrix_.get_SrcChannel(&channel));
    check(matrix_.get_SrcGroup(&group));
    if (ordinal == PRP_LEVEL) {
        LoadLevel(group, channel);
    } else if (ordinal == PRP_MUTE) {
        LoadMute(group, channel);
    } else {
        TfmeInputChannel* strip = Strip(group, channel);
        if (strip == nullptr) return;
        // A route needs both ends, so the destination is read as well, and just for this property.
        std::int16_t destChannel = 0;
        EGroup destGroup{};
        check(matrix_.get_DestChannel(&destChannel));
        check(matrix_.get_DestGroup(&destGroup));
        TfmeMatrixCell* cell = strip->Cell(destGroup, destChannel);
        // A change on a crosspoint the console does not offer has no button to update.
        if (cell == nullptr || cell->Mode() != TfmeMatrixCell::mdAvailable) return;
        EMatrixStatus status = MTRX_DISABLED;
        check(matrix_.get_Status(channel, group, destChannel, destGroup, &status));
        LoadingFlag::Hold hold(loading_);
        cell->SetDown(status == MTRX_ENABLED);
    }
}

// Each meter of the console shows the one meter type it switches on: a microphone's
// level before its gain, every other channel's after it. Levels of other types, or
// while no meter of their type is ticked, are left before the context is asked.
void TfrmTANDUAudioMixer::MeterChanged(EMeterType type, float value) {
    if (!matrix_ || (type != MT_PREGAIN && type != MT_POSTGAIN)) return;
    // Panels count for post-gain alone. With one microphone ticked and nothing else, a pre-gain
    // level goes on and a post-gain level stops here.
    const bool anyTicked =
        std::any_of(strips_.begin(), strips_.end(),
                    [&](const TfmeInputChannel* s) {
                        return MeterType(s->Group()) == type && s->MeterBox()->isChecked();
                    }) ||
        (type == MT_POSTGAIN && std::any_of(panels_.begin(), panels_.end(), [](const Panel& p) {
             return p.meter->CheckBox()->isChecked();
         }));
    if (!anyTicked) return;
    // A meter event names its channel in the destination fields, for sources too, unlike the level
    // and mute events in MatrixChanged.
    std::int16_t channel = 0;
    EGroup group{};
    check(matrix_.get_DestChannel(&channel));
    check(matrix_.get_DestGroup(&group));
    PostGainMeter* meter = nullptr;
    if (Panel* panel = PanelFor(group, channel)) {
        meter = panel->meter;
    } else if (group == GRP_MIC || group == GRP_LINE_INPUT || group == GRP_TELCORX ||
               group == GRP_USB_IN) {
        if (TfmeInputChannel* strip = Strip(group, channel)) meter = strip->Meter();
    }
    // The type is compared again for this channel: a post-gain level of a microphone gets past the
    // first filter when a panel is ticked, but the microphone's meter shows pre-gain and must not
    // take it.
    if (meter == nullptr || MeterType(group) != type || !meter->CheckBox()->isChecked()) return;
    meter->ShowLevel(shell::RoundHalfEven(value));
}

// Reacts to the unit properties the console depends on. Changes inside a child object arrive as
// PRP_CHILDPROPERTY, and the unit is then asked which property it was.
void TfrmTANDUAudioMixer::UnitChanged(EPropertyOrd ordinal) {
    if (!unit_) return;
    if (ordinal == PRP_CHILDPROPERTY) {
        EPropertyOrd child{};
        check(unit_.get_ChildPropID(&child));
        if (child == PRP_SPEECHLIFT) RedoSpeechLift();
        if (child == PRP_LEVELCONTROL) EnableTelcoRxGain();
    } else if (ordinal == PRP_AECREF) {
        // Both depend on the reference: which cells are enabled, and which output carries the
        // speech lift mark.
        ApplyAecRef();
        RedoSpeechLift();
    } else if (ordinal == PRP_TELCOMODE) {
        ShowTelcoMode();
    }
}

// ---- showing and closing ----

void TfrmTANDUAudioMixer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous event comes from the window system, for example on restoring a minimised
    // window; the meters are already switched on then, so the work is not repeated.
    if (event->spontaneous() || !unit_) return;
    client::runServerCommand(presenter_, [&] {
        // Raises the same event as a change of the echo reference; UnitChanged answers it by
        // applying the reference and speech lift again.
        check(unitEvents_.object().FireDataChanged(PRP_AECREF));
        ShowTelcoMode();
        eObjectType type{};
        check(unit_.get_TypeID(&type));
        setProperty("helpContext", type == kUnitQ47 ? kQ47HelpContext : kOtherHelpContext);
    });
    // Stands outside the command above, so the meters are switched on even if one of those calls
    // was refused.
    SwitchMeters(true);
}

// QDialog passes accept, reject and the window's close button through done, so this one place
// switches the meters off on the server however the user closes the dialog.
void TfrmTANDUAudioMixer::done(int result) {
    SwitchMeters(false);
    QDialog::done(result);
}

void ShowAudioMixer(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                    shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // The pointer clears itself when the form on the stack is destroyed. A call made while exec is
    // running raises the open mixer and does not bind the new unit.
    static QPointer<TfrmTANDUAudioMixer> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    // Checked before the form is built, so a nil unit costs no construction; SetUnit repeats the
    // check for other callers.
    if (NilUnit::Refused(unit, presenter)) return;
    TfrmTANDUAudioMixer form(presenter, parent);
    shown = &form;
    // Binding can fail in two ways, a refusal caught by runServerCommand or false from SetUnit. In
    // both cases the form is destroyed without being shown.
    bool bound = false;
    if (!client::runServerCommand(presenter, [&] { bound = form.SetUnit(unit); }) || !bound) return;
    form.exec();
}

}  // namespace dialogs
