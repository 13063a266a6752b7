/*
 * Builds the processing controls of one microphone: echo and noise cancelling, speech lift or
 * push-to-talk, a pre-gain meter and the way into the filter dialog. The constructor wires both
 * directions, with edits going out through Send and table rows reading the microphone back into
 * the controls. SetUp then picks the controls that suit the unit's type and binds the meter.
 * MeterReading adds the coarse gain to what the meter switch is given, and ShowFilterState works
 * out the look of the filter button.
 */
#include "program/dialogs/channels/TfmeMicProcessing.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <cmath>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/ExclusiveButtons.h"
#include "program/dialogs/channels/FilterIndicator.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/dialogs/shared/DialogLauncher.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/dialogs/shared/MeterSwitch.h"
#include "program/dialogs/shared/PostGainMeter.h"
#include "program/shell/Conversions.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// A caption over a slider with its display beside it; the display sends the rounded value.
QWidget* SliderBox(QWidget* parent, const QString& caption, const QString& name, double min,
                   double max, controls::TbsMinMaxSlider*& slider,
                   controls::ValueDisplay*& display) {
    // The slider and display are handed back through the reference parameters, so the caller's
    // members are set once this returns. The name yields both object names: "PTTThreshold" gives
    // sldPTTThreshold and dspPTTThreshold.
    auto* box = new QWidget(parent);
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(1);
    QLabel* title = FrameControls::Caption(box, caption);
    grid->addWidget(title, 0, 0, 1, 2);
    slider = FrameControls::Slider(box, QStringLiteral("sld%1").arg(name), min, max, 1);
    // The row holds four captioned groups besides; a shorter track leaves them room.
    slider->setMinimumSize(72, 34);
    display = FrameControls::Display(box, QStringLiteral("dsp%1").arg(name));
    grid->addWidget(slider, 1, 0);
    grid->addWidget(display, 1, 1);
    FrameControls::Link(slider, display);
    return box;
}

}  // namespace

TfmeMicProcessing::TfmeMicProcessing(shell::MessageBoxPresenter& presenter,
                                     const DialogLauncher& launcher, QWidget* parent)
    : MicFrame(QStringLiteral("MicProcessing"), presenter, parent), launcher_(launcher) {
    QWidget* area = Controls();
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(0, 0, 0, 0);

    btnAEC_ = LevelButtons::Toggle(QStringLiteral("AEC"), QStringLiteral("btnAEC"), area);
    row->addWidget(btnAEC_);
    // Each button carries its ENLPType value, so the choice can be cast back to the enum and the
    // value read from the microphone can be passed to Show as it is.
    nlp_ = new ExclusiveButtons(
        QStringLiteral("NLP"),
        {{QStringLiteral("btnNLPOff"), QStringLiteral("Off"), NLP_OFF},
         {QStringLiteral("btnNLPSoft"), QStringLiteral("Soft"), NLP_SOFT},
         {QStringLiteral("btnNLPMedium"), QStringLiteral("Medium"), NLP_MEDIUM},
         {QStringLiteral("btnNLPAggressive"), QStringLiteral("Aggressive"), NLP_AGRESSIVE}},
        area);
    nlp_->setObjectName(QStringLiteral("grpNLP"));
    row->addWidget(nlp_);
    btnNC_ = LevelButtons::Toggle(QStringLiteral("NC"), QStringLiteral("btnNC"), area);
    row->addWidget(btnNC_);
    row->addWidget(SliderBox(area, QStringLiteral("Cancellation Depth"),
                             QStringLiteral("CancelationDepth"), 6, 15, sldCancelationDepth_,
                             dspCancelationDepth_));

    // Speech lift and push-to-talk each get a panel of their own so that SetUp can swap them as a
    // whole.
    pnlSpeechLift_ = new QWidget(area);
    pnlSpeechLift_->setObjectName(QStringLiteral("pnlSpeechLift"));
    auto* lift = new QHBoxLayout(pnlSpeechLift_);
    lift->setContentsMargins(0, 0, 0, 0);
    btnSpeechLift_ = LevelButtons::Toggle(QStringLiteral(" Speech Lift"),
                                          QStringLiteral("btnSpeechLift"), pnlSpeechLift_);
    lift->addWidget(btnSpeechLift_);
    lift->addWidget(SliderBox(pnlSpeechLift_, QStringLiteral("Speech Level"),
                              QStringLiteral("SpeechLevel"), -18, 0, sldSpeechLevel_,
                              dspSpeechLevel_));
    row->addWidget(pnlSpeechLift_);

    pnlPushToTalk_ = new QWidget(area);
    pnlPushToTalk_->setObjectName(QStringLiteral("pnlPushToTalk"));
    auto* ptt = new QHBoxLayout(pnlPushToTalk_);
    ptt->setContentsMargins(0, 0, 0, 0);
    ckbPushToTalk_ = new QCheckBox(QStringLiteral("Enable PTT"), pnlPushToTalk_);
    ckbPushToTalk_->setObjectName(QStringLiteral("ckbPushToTalk"));
    ptt->addWidget(ckbPushToTalk_);
    ptt->addWidget(SliderBox(pnlPushToTalk_, QStringLiteral("PTT TRSH"),
                             QStringLiteral("PTTThreshold"), -100, 0, sldPTTThreshold_,
                             dspPTTThreshold_));
    // Hidden until SetUp knows the unit's type; otherwise both alternatives would be visible at
    // first.
    pnlPushToTalk_->hide();
    row->addWidget(pnlPushToTalk_);

    preGain_ = new PostGainMeter(true, area);
    preGain_->setObjectName(QStringLiteral("mtrPreGain"));
    preGain_->CheckBox()->setObjectName(QStringLiteral("ckbEnablePreGainMeter"));
    preGain_->CheckBox()->setText(QStringLiteral("Pre Gain"));
    preGain_->Display()->setObjectName(QStringLiteral("dspPreGain"));
    row->addWidget(preGain_);
    // The switch is given the meter by reference. Being a member, it is destroyed before the
    // QWidget base class deletes its child widgets.
    preGainSwitch_ = std::make_unique<MeterSwitch>(*preGain_, presenter);

    btnFilter_ = LevelButtons::Toggle(QStringLiteral("Filter"), QStringLiteral("btnFilter"), area,
                                      FilterIndicator::kInactiveUp, FilterIndicator::kInactiveDown);
    // A click opens a dialog instead of switching a property, so the button is not to toggle. Its
    // look comes from ShowFilterState.
    btnFilter_->SetToggle(false);
    row->addWidget(btnFilter_);
    row->addStretch();

    AddToggle(PRP_AEC, btnAEC_, &Mic::get_AEC, &Mic::put_AEC, true);
    AddToggle(PRP_NCSEL, btnNC_, &Mic::get_NCSel, &Mic::put_NCSel, false);
    AddToggle(PRP_SPEECHLIFT, btnSpeechLift_, &Mic::get_SpeechLift, &Mic::put_SpeechLift, false);
    nlp_->OnChoose = [this](int nlp) {
        Send(PRP_NLP, [&](const Mic& mic) { check(mic.put_NLP(static_cast<ENLPType>(nlp))); });
    };
    // Makes the send handler for a display whose property is a whole number. The setter comes as a
    // member pointer, so one body serves three properties.
    auto rounded = [this](controls::ValueDisplay* display, EPropertyOrd ordinal,
                          platform::com::HRESULT (Mic::*put)(std::int16_t) const) {
        // The captures other than this are copies, since the handler runs long after the helper's
        // parameters are gone.
        display->OnChange = [this, display, ordinal, put] {
            // lround goes to the nearest whole number, with halves away from zero: -7.6 becomes -8
            // and 6.5 becomes 7. A plain cast would cut -7.6 to -7.
            const auto value = static_cast<std::int16_t>(std::lround(display->Value()));
            Send(ordinal, [&](const Mic& mic) { check((mic.*put)(value)); });
        };
    };
    rounded(dspCancelationDepth_, PRP_NC, &Mic::put_NC);
    rounded(dspSpeechLevel_, PRP_SPEECHLEVEL, &Mic::put_SpeechLevel);
    rounded(dspPTTThreshold_, PRP_PTTTHRESHOLD, &Mic::put_PushToTalkThreshold);
    // clicked comes from the user and not from setChecked, so the table row that ticks the box
    // does not cause another write.
    connect(ckbPushToTalk_, &QCheckBox::clicked, this, [this](bool checked) {
        Send(PRP_PUSHTOTALK, [&](const Mic& mic) {
            check(mic.put_PushToTalk(static_cast<std::int16_t>(shell::BoolToOnOff(checked))));
        });
    });
    btnFilter_->OnClick = [this] {
        // With no microphone bound there is no object to hand to the dialog, so the click does
        // nothing.
        if (!MicWrapper().isBound()) return;
        launcher_.ShowFilter(MicObject().dispatchPtr(), Label(), UnitType());
    };

    AddNameRows();
    Table().Add({PRP_NLP}, [this] {
        ENLPType nlp = NLP_OFF;
        check(MicObject().get_NLP(&nlp));
        nlp_->Show(nlp);
    });
    // The reading counterpart of rounded: it adds a table row that fetches a whole number and
    // shows it on the slider and its display. The pointers are copied into the row because it
    // outlives this call.
    auto shortRow = [this](EPropertyOrd ordinal, controls::TbsMinMaxSlider* slider,
                           controls::ValueDisplay* display,
                           platform::com::HRESULT (Mic::*get)(std::int16_t*) const) {
        Table().Add({ordinal}, [this, slider, display, get] {
            std::int16_t value = 0;
            check((MicObject().*get)(&value));
            FrameControls::Show(slider, display, value);
        });
    };
    shortRow(PRP_NC, sldCancelationDepth_, dspCancelationDepth_, &Mic::get_NC);
    shortRow(PRP_SPEECHLEVEL, sldSpeechLevel_, dspSpeechLevel_, &Mic::get_SpeechLevel);
    shortRow(PRP_PTTTHRESHOLD, sldPTTThreshold_, dspPTTThreshold_, &Mic::get_PushToTalkThreshold);
    Table().Add({PRP_PUSHTOTALK}, [this] {
        std::int16_t value = 0;
        check(MicObject().get_PushToTalk(&value));
        // A value other than 1 shows as not ticked.
        ckbPushToTalk_->setChecked(value == 1);
    });
    // The filter row sets no value; it works out afresh whether the button should look active.
    Table().Add({PRP_FILTER}, [this] { ShowFilterState(); });
}

TfmeMicProcessing::~TfmeMicProcessing() = default;

// A Q45 gets push-to-talk and the other unit types get speech lift, so one of the two panels is
// visible at a time.
void TfmeMicProcessing::SetUp() {
    const bool q45 = UnitType() == kUnitQ45;
    pnlPushToTalk_->setVisible(q45);
    pnlSpeechLift_->setVisible(!q45);
    std::int16_t channel = 0;
    check(MicObject().get_Channel(&channel));
    const bool comm = HasComm();
    // The meter is bound to MT_INPUT whatever the unit's type, which is the type MeterReading lets
    // through. The lambda looks up the microphone when called, not now.
    preGainSwitch_->Bind(
        GRP_MIC, channel, MT_INPUT, [this] { return ITANDUChannelProxy(MicObject()); }, comm);
}

// Looks the filters up by node through the lambda, with 3 passed as the limit, and keeps the
// result in filterActive_ before drawing it on the button. A refused lookup throws out of the
// lambda through check.
void TfmeMicProcessing::ShowFilterState() {
    filterActive_ = FilterIndicator::AnyActive(
        [this](std::int16_t node) {
            ITANDUFilterProxy filter;
            check(MicObject().get_GetFilter(node, &filter));
            return filter;
        },
        3);
    FilterIndicator::Show(*btnFilter_, filterActive_);
}

void TfmeMicProcessing::MeterReading(EMeterType type, float value) {
    // Readings of other types, and those arriving while the meter is not ticked, are dropped
    // before the microphone is asked for its gain.
    if (type != MT_INPUT || !preGainSwitch_->Ticked()) return;
    ECoarseGain step = CRS_0;
    // The result is tested by its sign instead of by check, so a refused read drops this one
    // reading without throwing.
    if (MicObject().get_CoarseGain(&step) < 0) return;
    // The coarse gain is read again for each reading shown, so a changed step counts from the next
    // reading on. It is passed in decibels beside the raw value, which is not altered here.
    preGainSwitch_->Reading(type, value, shell::CoarseGainToDb(step));
}

}  // namespace dialogs
