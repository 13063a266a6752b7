/*
 * Builds the level controls of one microphone and ties them to its properties. Edits leave through
 * Send with a put on the microphone; values come in through the rows added to the base class's
 * table, which read the microphone and set the controls. SetUp adapts the row to the unit's type
 * and binds the meter, MeterReading passes readings on to the meter switch, and ModeChanged shows
 * or hides the controls that depend on the mode.
 */
#include "program/dialogs/channels/TfmeMicLevel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/MeterSwitch.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/Conversions.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// A column of a caption over its control.
QWidget* Captioned(QWidget* parent, const QString& caption, QWidget* control,
                   QWidget* below = nullptr) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(FrameControls::Caption(box, caption));
    // Moving the control under the box makes it share the box's visibility and lifetime.
    // ModeChanged relies on this to hide the coarse gain slider together with its caption.
    control->setParent(box);
    column->addWidget(control);
    if (below != nullptr) {
        below->setParent(box);
        column->addWidget(below);
    }
    return box;
}

}  // namespace

TfmeMicLevel::TfmeMicLevel(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : MicFrame(QStringLiteral("MicLevel"), presenter, parent) {
    QWidget* area = Controls();
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);

    sldCoarseGain_ = FrameControls::Slider(area, QStringLiteral("sldCoarseGain"), 0, 56, 7);
    sldCoarseGain_->SetShowMajorTicks(true);
    pnlCoarseGain_ = Captioned(area, QStringLiteral("Coarse Gain"), sldCoarseGain_);
    pnlCoarseGain_->setObjectName(QStringLiteral("pnlCoarseGain"));
    row->addWidget(pnlCoarseGain_);

    sldGain_ = FrameControls::Slider(area, QStringLiteral("sldGain"), -14, 18, 1);
    dspGain_ = FrameControls::Display(area, QStringLiteral("dspGain"));
    row->addWidget(Captioned(area, QStringLiteral("Fine Gain"), sldGain_));
    row->addWidget(dspGain_);

    btnALC_ = LevelButtons::Toggle(QStringLiteral("ALC"), QStringLiteral("btnALC"), area);
    btnMute_ = LevelButtons::Toggle(QStringLiteral("Mute"), QStringLiteral("btnMute"), area);
    btnPhantomPower_ =
        LevelButtons::Toggle(QStringLiteral("P Pwr"), QStringLiteral("btnPhantomPower"), area);
    btnPhantomPower_->setToolTip(QStringLiteral("Phantom Power"));
    row->addWidget(btnALC_);
    row->addWidget(btnMute_);
    row->addWidget(btnPhantomPower_);

    meter_ = new PostGainMeter(true, area);
    meter_->setObjectName(QStringLiteral("mtrLevel"));
    meter_->CheckBox()->setObjectName(QStringLiteral("ckbMeterEnable"));
    meter_->Display()->setObjectName(QStringLiteral("dspMeter"));
    meter_->Bar()->setObjectName(QStringLiteral("lbrMeter"));
    row->addWidget(meter_);
    row->addStretch();
    // The switch works on the meter widget made above. As a member it is destroyed before the
    // QWidget base class deletes the child widgets, so it goes before the meter does.
    meterSwitch_ = std::make_unique<MeterSwitch>(*meter_, presenter);

    // The fine gain is sent from the display, not from the slider, and goes out as a float without
    // rounding here.
    FrameControls::Link(sldGain_, dspGain_);
    dspGain_->OnChange = [this] {
        const auto gain = static_cast<float>(dspGain_->Value());
        Send(PRP_GAIN, [&](const Mic& mic) { check(mic.put_Gain(gain)); });
    };
    // The coarse gain has no display, so the slider itself sends. Its position is rounded to a
    // whole decibel before the conversion to a step; 20.6, for instance, is converted as 21.
    sldCoarseGain_->OnPositionChange = [this] {
        const auto step =
            static_cast<ECoarseGain>(shell::DbToCoarseGain(std::round(sldCoarseGain_->Position())));
        Send(PRP_COARSEGAIN, [&](const Mic& mic) { check(mic.put_CoarseGain(step)); });
    };
    AddNameRows();
    Table().Add({PRP_COARSEGAIN}, [this] {
        ECoarseGain step = CRS_0;
        check(MicObject().get_CoarseGain(&step));
        // The microphone stores a step while the slider works in decibels, so this converts in the
        // opposite direction to the handler above.
        sldCoarseGain_->SetPosition(shell::CoarseGainToDb(step));
    });
    Table().Add({PRP_GAIN}, [this] {
        float gain = 0;
        check(MicObject().get_Gain(&gain));
        FrameControls::Show(sldGain_, dspGain_, gain);
    });
    // The button captioned "ALC" switches the microphone's AGC property.
    AddToggle(PRP_AGC, btnALC_, &Mic::get_AGC, &Mic::put_AGC, true);
    AddToggle(PRP_MUTE, btnMute_, &Mic::get_Mute, &Mic::put_Mute, true);
    AddToggle(PRP_PHANTOMPOWER, btnPhantomPower_, &Mic::get_PhantomPower, &Mic::put_PhantomPower,
              false);
}

// Defined here because the header only forward-declares MeterSwitch, and unique_ptr needs the
// complete type to delete it.
TfmeMicLevel::~TfmeMicLevel() = default;

// A unit type other than kUnitQ45 gets the pre-gain meter. SetUp binds the switch with this same
// answer, so the two cannot differ.
EMeterType TfmeMicLevel::MeterType() const {
    return UnitType() == kUnitQ45 ? MT_POSTGAIN : MT_PREGAIN;
}

void TfmeMicLevel::SetUp() {
    // The constructor gives the fine gain slider -14 to 18. A Q45 needs -65 to 20, without which a
    // gain of -40 would lie outside the slider's range.
    if (UnitType() == kUnitQ45) {
        sldGain_->SetPositionMin(-65);
        sldGain_->SetPositionMax(20);
    }
    std::int16_t channel = 0;
    check(MicObject().get_Channel(&channel));
    const bool comm = HasComm();
    // The lambda asks for the microphone when it is called instead of keeping the proxy obtained
    // now.
    meterSwitch_->Bind(
        GRP_MIC, channel, MeterType(), [this] { return ITANDUChannelProxy(MicObject()); }, comm);
}

void TfmeMicLevel::MeterReading(EMeterType type, float value) {
    meterSwitch_->Reading(type, value);
}

// Coarse gain and phantom power are visible in mode 2 and hidden in the others. Visibility alone
// changes; their values stay as they are.
void TfmeMicLevel::ModeChanged(int mode) {
    pnlCoarseGain_->setVisible(mode == 2);
    btnPhantomPower_->setVisible(mode == 2);
}

}  // namespace dialogs
