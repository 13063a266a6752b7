/*
 * Builds one source strip as a fixed-height row: a panel with the name, gain, meter and mute, then
 * the five routing cells. User actions leave through std::function callbacks that carry the group
 * and channel given to Setup, so Setup has to run before those mean anything. A gain change
 * travels from the slider to the display and from there to OnGainChange; SetGain raises setting_
 * to cut that path while a value is loaded. Cells are found by destination through Cell, which
 * walks the kCells table in step with cells_.
 */
#include "program/dialogs/routing/TfmeInputChannel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/routing/RoutingColours.h"
#include "program/dialogs/routing/TfmeMatrixCell.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/Rounding.h"

namespace dialogs {

using namespace TANDUServeLib;

namespace {

// Ties a cell to its object name, its destination and its bit in the unavailable mask. An index
// into kCells is also an index into cells_, so both must keep the same length and order.
struct CellPlace {
    const char* name;
    EGroup group;
    int channel;
    unsigned bit;
};
// Left to right, as the destination panels stand.
constexpr CellPlace kCells[] = {
    {"mtcLoudspeaker", GRP_OUTPUT, 3, TfmeInputChannel::unLoudspeaker},
    {"mtcLineOut", GRP_OUTPUT, 2, TfmeInputChannel::unLineOutput},
    {"mtcTelcoTx", GRP_TELCOTX, 1, TfmeInputChannel::unTelcoTx},
    {"mtcUsbTx", GRP_USB_OUT, 1, TfmeInputChannel::unUsbTx},
    {"mtcRecord", GRP_OUTPUT, 1, TfmeInputChannel::unRecord},
};

}  // namespace

// The row has neither margins nor spacing, so the panel and cells take 296 + 5 * 141 = 1001
// pixels, the width the mixer gives a strip and its header.
TfmeInputChannel::TfmeInputChannel(QWidget* parent) : QFrame(parent) {
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlInput"));
    panel->setFixedSize(kPanelWidth, kHeight);
    QPalette colours = panel->palette();
    colours.setColor(QPalette::Window, QColor(RoutingColours::kPanel));
    panel->setPalette(colours);
    panel->setAutoFillBackground(true);
    auto* controlsRow = new QHBoxLayout(panel);
    // The slider's labels under its track take the row's height.
    controlsRow->setContentsMargins(4, 1, 4, 1);
    controlsRow->setSpacing(3);
    lblInput_ = new QLabel(panel);
    lblInput_->setObjectName(QStringLiteral("lblInput"));
    lblInput_->setFixedWidth(62);
    lblInput_->setWordWrap(true);
    sldGain_ = new controls::TbsMinMaxSlider(panel);
    sldGain_->setObjectName(QStringLiteral("sldGain"));
    sldGain_->SetShowMinMax(false);
    sldGain_->SetOrientation(controls::borHorizontal);
    sldGain_->SetPositionMin(-14);
    sldGain_->SetPositionMax(18);
    sldGain_->SetIncrement(1);
    sldGain_->setFixedSize(42, 34);
    dspGain_ = new controls::ValueDisplay(panel);
    dspGain_->setObjectName(QStringLiteral("dspGain"));
    dspGain_->SetUnitText(QStringLiteral(" dB"));
    dspGain_->SetPrecision(0);
    dspGain_->setFixedSize(38, 18);
    meter_ = new PostGainMeter(true, panel);
    meter_->setObjectName(QStringLiteral("mtrMeter"));
    meter_->Bar()->setObjectName(QStringLiteral("lbrMeter"));
    meter_->Display()->setObjectName(QStringLiteral("dspMeter"));
    meter_->Display()->setFixedWidth(44);
    meter_->CheckBox()->setObjectName(QStringLiteral("ckbMeter"));
    btnMute_ = new controls::ImageToggleButton(QString(), panel);
    btnMute_->setObjectName(QStringLiteral("btnMute"));
    btnMute_->SetToggle(true);
    btnMute_->setFixedSize(25, 25);
    controlsRow->addWidget(lblInput_);
    controlsRow->addWidget(sldGain_);
    controlsRow->addWidget(dspGain_);
    controlsRow->addWidget(meter_, 1);
    controlsRow->addWidget(btnMute_);
    row->addWidget(panel);

    for (std::size_t i = 0; i < cells_.size(); ++i) {
        cells_[i] = new TfmeMatrixCell(this);
        cells_[i]->setObjectName(QLatin1String(kCells[i].name));
        // The group and channel here are the cell's destination; the source is the strip, passed
        // on as the first argument.
        cells_[i]->OnCrosspointChange = [this](TfmeMatrixCell* cell, EGroup group, bool down,
                                               int channel) {
            if (OnCrosspointChange) OnCrosspointChange(this, cell, group, down, channel);
        };
        row->addWidget(cells_[i]);
    }

    // The display follows the slider with the fraction cut toward zero: 3.7 shows 3 and -3.7 shows
    // -3. Sending is left to the display's OnChange.
    sldGain_->OnPositionChange = [this] { dspGain_->SetValue(std::trunc(sldGain_->Position())); };
    dspGain_->OnChange = [this] {
        if (!setting_ && OnGainChange)
            OnGainChange(this, group_, shell::RoundHalfEven(dspGain_->Value()), channel_);
    };
    btnMute_->OnClick = [this] {
        if (OnMuteChange) OnMuteChange(this, group_, btnMute_->Down(), channel_);
    };
    // Qt emits clicked for the user's click and not for setChecked, so loading the tick raises no
    // event.
    connect(meter_->CheckBox(), &QCheckBox::clicked, this, [this](bool ticked) {
        if (OnMeterEnableChange) OnMeterEnableChange(this, group_, ticked, channel_);
    });
}

// A set bit in the mask makes its cell an empty one: 1 (unLoudspeaker) empties cell 0 and leaves
// cells 1 to 4 available, and 0 leaves all five available.
void TfmeInputChannel::Setup(EGroup group, int channel, unsigned unavailable,
                             const QString& label) {
    group_ = group;
    channel_ = channel;
    lblInput_->setText(label);
    btnMute_->SetPictures(LevelButtons::kMuteUp, LevelButtons::kMuteDown);
    for (std::size_t i = 0; i < cells_.size(); ++i)
        cells_[i]->Setup((unavailable & kCells[i].bit) != 0 ? TfmeMatrixCell::mdNotAvailable
                                                            : TfmeMatrixCell::mdAvailable,
                         kCells[i].group, kCells[i].channel);
}

void TfmeInputChannel::SetLabel(const QString& label) {
    lblInput_->setText(label);
}

// The display is filled from the position the slider holds afterwards, not from the argument, so
// the two agree even where the slider adjusts the value.
void TfmeInputChannel::SetGain(double gain) {
    setting_ = true;
    sldGain_->SetPosition(gain);
    dspGain_->SetValue(std::trunc(sldGain_->Position()));
    setting_ = false;
}

void TfmeInputChannel::SetMute(bool down) {
    btnMute_->SetDown(down);
}

void TfmeInputChannel::SetMeter(double level) {
    meter_->ShowLevel(level);
}

// The channel counts just for GRP_OUTPUT, which has three cells: output 2 gives line output and
// output 4 gives null, while GRP_USB_OUT gives its cell whatever the channel.
TfmeMatrixCell* TfmeInputChannel::Cell(EGroup group, int channel) const {
    for (std::size_t i = 0; i < cells_.size(); ++i)
        if (kCells[i].group == group && (group != GRP_OUTPUT || kCells[i].channel == channel))
            return cells_[i];
    return nullptr;
}

// A destination without a cell is passed over silently, as in the two setters that follow.
void TfmeInputChannel::SetCellDown(EGroup group, int channel, bool down) {
    if (TfmeMatrixCell* cell = Cell(group, channel)) cell->SetDown(down);
}

void TfmeInputChannel::SetCellSpeechLift(EGroup group, int channel, bool on) {
    if (TfmeMatrixCell* cell = Cell(group, channel)) cell->SetSpeechLift(on);
}

void TfmeInputChannel::SetCellEnabled(EGroup group, int channel, bool enabled) {
    if (TfmeMatrixCell* cell = Cell(group, channel)) cell->SetEnabled(enabled);
}

// While disabled, the track and the display's background both take the palette's disabled text
// colour in place of white and black.
void TfmeInputChannel::SetGainEnabled(bool enabled) {
    const QColor track =
        enabled ? QColor(Qt::white) : palette().color(QPalette::Disabled, QPalette::Text);
    const QColor back =
        enabled ? QColor(Qt::black) : palette().color(QPalette::Disabled, QPalette::Text);
    sldGain_->SetTrackColor(track);
    sldGain_->setEnabled(enabled);
    dspGain_->SetBackGroundColor(back);
    dspGain_->setEnabled(enabled);
}

// The layout gives hidden widgets no room; the meter, which has the panel's one stretch factor,
// takes over the freed width.
void TfmeInputChannel::HideGain(bool hide) {
    sldGain_->setVisible(!hide);
    dspGain_->setVisible(!hide);
}

QCheckBox* TfmeInputChannel::MeterBox() const {
    return meter_->CheckBox();
}

}  // namespace dialogs
