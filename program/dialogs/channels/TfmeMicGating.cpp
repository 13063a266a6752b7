/*
 * Edits how a microphone's gate behaves: mode, ratio, hold time, attenuation, decay, chairman
 * override and PA adaptation. The constructor does nearly all the work, giving each setting a
 * handler that sends it and a table row that reads it back under the same ordinal. SetMic in the
 * base class then fills the controls through those rows. The gate mode also decides which other
 * controls are usable, so both its handler and its row call EnableForMode.
 */
#include "program/dialogs/channels/TfmeMicGating.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/ExclusiveButtons.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/shell/Conversions.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfmeMicGating::TfmeMicGating(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : MicFrame(QStringLiteral("MicGating"), presenter, parent) {
    QWidget* area = Controls();
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);

    // The number beside each button is the server's own enum value. OnChoose hands it back as an
    // int, which is why the handlers can cast it straight to EAutoManual or ERate.
    gateMode_ = new ExclusiveButtons(
        QStringLiteral("Gate Mode"),
        {{QStringLiteral("btnAuto"), QStringLiteral("Auto"), AUM_AUTO},
         {QStringLiteral("btnManOn"), QStringLiteral("Man On"), AUM_ON},
         {QStringLiteral("btnManOff"), QStringLiteral("Man Off"), AUM_OFF},
         {QStringLiteral("btnOverrideOn"), QStringLiteral("Override On"), AUM_OVERRIDE}},
        area);
    gateMode_->setObjectName(QStringLiteral("grpGateMode"));
    row->addWidget(gateMode_);

    // Fills the three member pointers through references. `decimals` goes to the display and to
    // the link alike, so that a step such as 0.1 s is not rounded away between slider and display.
    auto sliderColumn = [&](const QString& caption, QLabel*& label,
                            controls::TbsMinMaxSlider*& slider, controls::ValueDisplay*& display,
                            const QString& name, double min, double max, double step,
                            const QString& unit, int decimals) {
        auto* grid = new QGridLayout;
        grid->setSpacing(1);
        label = FrameControls::Caption(area, caption);
        label->setObjectName(QStringLiteral("lbl%1").arg(name));
        slider = FrameControls::Slider(area, QStringLiteral("sld%1").arg(name), min, max, step);
        display = FrameControls::Display(area, QStringLiteral("dsp%1").arg(name), unit, decimals);
        grid->addWidget(label, 0, 0, 1, 2);
        grid->addWidget(slider, 1, 0);
        grid->addWidget(display, 1, 1);
        row->addLayout(grid);
        FrameControls::Link(slider, display, decimals);
    };
    sliderColumn(QStringLiteral("Gate Ratio"), lblGateRatio_, sldGateRatio_, dspGateRatio_,
                 QStringLiteral("GateRatio"), 0, 50, 1, QStringLiteral(" dB"), 0);
    sliderColumn(QStringLiteral("Hold Time"), lblHoldTime_, sldHoldTime_, dspHoldTime_,
                 QStringLiteral("HoldTime"), 0.1, 8, 0.1, QStringLiteral(" Sec"), 1);
    sliderColumn(QStringLiteral("Off Attn"), lblOffAttn_, sldOffAttn_, dspOffAttn_,
                 QStringLiteral("OffAttn"), 0, 60, 1, QStringLiteral(" dB"), 0);

    decayRate_ =
        new ExclusiveButtons(QStringLiteral("Decay Rate"),
                             {{QStringLiteral("btnSlow"), QStringLiteral("Slow"), RATE_SLOW},
                              {QStringLiteral("btnMedium"), QStringLiteral("Medium"), RATE_MEDIUM},
                              {QStringLiteral("btnFast"), QStringLiteral("Fast"), RATE_FAST}},
                             area);
    decayRate_->setObjectName(QStringLiteral("grpDecayRate"));
    row->addWidget(decayRate_);

    // The chairman box and the PA switch share a column: side by side they made the
    // row wider than a laptop's screen.
    auto* last = new QVBoxLayout;
    last->setSpacing(2);
    ckbChairmanOverride_ = new QCheckBox(QStringLiteral("Chairman Override"), area);
    ckbChairmanOverride_->setObjectName(QStringLiteral("ckbChairmanOverride"));
    last->addWidget(ckbChairmanOverride_);
    btnPAAdaptive_ =
        LevelButtons::Toggle(QStringLiteral("PA Adaptive"), QStringLiteral("btnPAAdaptive"), area);
    last->addWidget(btnPAAdaptive_);
    row->addLayout(last);
    row->addStretch();

    // "Apply to all" belongs to this frame's menu alone.
    ApplyToAllItem()->setVisible(true);

    // The controls follow the click at once, before the server answers. If it refuses, the
    // PRP_GATINGMODE row runs again and puts both the buttons and the enabling back to the
    // server's mode.
    gateMode_->OnChoose = [this](int mode) {
        EnableForMode(mode);
        Send(PRP_GATINGMODE,
             [&](const Mic& mic) { check(mic.put_GatingMode(static_cast<EAutoManual>(mode))); });
    };
    decayRate_->OnChoose = [this](int rate) {
        Send(PRP_DECAYRATE,
             [&](const Mic& mic) { check(mic.put_DecayRate(static_cast<ERate>(rate))); });
    };
    dspGateRatio_->OnChange = [this] {
        // Rounds because a bare cast cuts off: 11.9999 would be sent as 11 instead of 12. The
        // slider's 0 to 50 fits the 16-bit property easily.
        const auto value = static_cast<std::int16_t>(std::lround(dspGateRatio_->Value()));
        // What the row calls the gate ratio is the server's GateThreshold property; the
        // PRP_GATERATIO row below reads the same one.
        Send(PRP_GATERATIO, [&](const Mic& mic) { check(mic.put_GateThreshold(value)); });
    };
    dspHoldTime_->OnChange = [this] {
        const auto value = static_cast<float>(dspHoldTime_->Value());
        Send(PRP_HOLDTIME, [&](const Mic& mic) { check(mic.put_HoldTime(value)); });
    };
    dspOffAttn_->OnChange = [this] {
        const auto value = static_cast<float>(dspOffAttn_->Value());
        Send(PRP_OFFATTENUATION, [&](const Mic& mic) { check(mic.put_OffAttenuation(value)); });
    };
    // QCheckBox emits clicked for the user's action but not for setChecked, so showing a value
    // read from the server does not send it back.
    connect(ckbChairmanOverride_, &QCheckBox::clicked, this, [this](bool checked) {
        Send(PRP_CHAIRMANMIC,
             [&](const Mic& mic) { check(mic.put_ChairmanMic(shell::BoolToOnOff(checked))); });
    });

    // The rows have to be in the table before SetMic runs its full refresh, or their controls
    // would keep their initial values.
    AddNameRows();
    Table().Add({PRP_GATINGMODE}, [this] {
        EAutoManual mode = AUM_AUTO;
        check(MicObject().get_GatingMode(&mode));
        gateMode_->Show(mode);
        EnableForMode(mode);
    });
    Table().Add({PRP_GATERATIO}, [this] {
        std::int16_t value = 0;
        check(MicObject().get_GateThreshold(&value));
        FrameControls::Show(sldGateRatio_, dspGateRatio_, value);
    });
    Table().Add({PRP_HOLDTIME}, [this] {
        float value = 0;
        check(MicObject().get_HoldTime(&value));
        // One decimal, matching the hold time's step of 0.1 and its display.
        FrameControls::Show(sldHoldTime_, dspHoldTime_, value, 1);
    });
    Table().Add({PRP_OFFATTENUATION}, [this] {
        float value = 0;
        check(MicObject().get_OffAttenuation(&value));
        FrameControls::Show(sldOffAttn_, dspOffAttn_, value);
    });
    Table().Add({PRP_DECAYRATE}, [this] {
        ERate rate = RATE_SLOW;
        check(MicObject().get_DecayRate(&rate));
        decayRate_->Show(rate);
    });
    Table().Add({PRP_CHAIRMANMIC}, [this] {
        EOnOffToggle value = TGL_OFF;
        check(MicObject().get_ChairmanMic(&value));
        ckbChairmanOverride_->setChecked(shell::OnOffToBool(value));
    });
    // Passing false leaves out FireDataChanged, in line with the other writes of this frame.
    AddToggle(PRP_PAADAPT, btnPAAdaptive_, &Mic::get_PAAdapt, &Mic::put_PAAdapt, false);
}

// Nothing here depends on the unit type; the refresh that follows in SetMic fills the controls.
void TfmeMicGating::SetUp() {}

// AUM_AUTO enables everything listed here. AUM_OFF disables the ratio but keeps hold time,
// attenuation, decay and chairman override. AUM_ON and AUM_OVERRIDE disable them all. The mode
// buttons are left out, so the user can always choose another mode, and so is PA Adaptive, which
// stays usable in every mode.
void TfmeMicGating::EnableForMode(int mode) {
    const bool automatic = mode == AUM_AUTO;
    const bool gated = automatic || mode == AUM_OFF;
    lblGateRatio_->setEnabled(automatic);
    sldGateRatio_->setEnabled(automatic);
    // The list type is spelled out because the pointers have different classes, from which no
    // common element type would be deduced.
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lblHoldTime_, sldHoldTime_, lblOffAttn_, sldOffAttn_,
                                         decayRate_, ckbChairmanOverride_})
        widget->setEnabled(gated);
}

}  // namespace dialogs
