/*
 * Runs the modal compressor dialog of one processing block, keeping sliders, spin edits, chart and
 * the unit's values in step. A slider move sets its spin edit, and the edit's change handler
 * rounds the value, writes it and redraws the curve; notices from the block travel the other way,
 * through Refresh into the controls. The shared flag refreshing_ marks values that come from the
 * unit, so that they are not written back. SetBlock has to bind a block before anything is sent,
 * and done() stops the meters on the way out.
 */
#include "program/dialogs/channels/TfrmCompressor.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <cmath>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/TbsMeter.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/TbsSpinEdit.h"
#include "program/dialogs/controls/ValueDisplay.h"
#include "program/shell/Conversions.h"
#include "program/shell/MeterEnableList.h"
#include "program/shell/PictureButton.h"
#include "program/shell/Rounding.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

// What the input display and bar fall back to when the meter is off: the lower end of the bar's
// -30..20 range.
constexpr double kInputOff = -30;
// At rest there is no gain reduction, so the bar stands empty.
constexpr double kCompressionOff = 0;
// Both axes share this range, so a block that changes nothing draws as the diagonal. DrawChart
// casts the ends to int, so they should stay whole numbers.
constexpr double kChartMin = -40;
constexpr double kChartMax = 20;

// One coupled value's fixed properties. The constructor derives object names, ranges, steps and
// unit text from it.
struct Row {
    const char* name;  // the spin edit's is "edt" + name, the slider's "sld" + name
    const char* caption;
    double min, max, sliderStep, editStep;
    int decimals;
    const char* unit;
    bool wholeSteps;
};

// Indexed by TfrmCompressor::Parameter, so the rows must stay in the order of that enum.
const Row kRows[TfrmCompressor::kParameterCount] = {
    {"Gain", " Post Cmprs Gain ", 0, 20, 0.5, 0.5, 1, " dB", false},
    {"Threshold", "Threshold", -60, 20, 1, 1, 0, " dBu", false},
    {"Ratio", "Ratio", 1, 20, 1, 1, 0, "", true},
    {"Attack", "Attack", 0, 100, 0.1, 0.5, 1, " ms", false},
    {"Release", "Release", 100, 2000, 10, 10, 0, " ms", true},
};

}  // namespace

TfrmCompressor::TfrmCompressor(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : QDialog(parent), presenter_(presenter) {
    setObjectName(QStringLiteral("frmCompressor"));
    setWindowTitle(QStringLiteral("Compressor"));

    for (int p = 0; p < kParameterCount; ++p) {
        const Row& row = kRows[p];
        Coupling& c = couplings_[p];
        c.slider = new controls::TbsMinMaxSlider(this);
        c.slider->setObjectName(QStringLiteral("sld%1").arg(QLatin1String(row.name)));
        c.slider->SetShowMinMax(false);
        c.slider->SetOrientation(p == kGain ? controls::borVertical : controls::borHorizontal);
        c.slider->SetPointerStyle(p == kGain ? controls::bpsLightBar : controls::bpsPointer);
        c.slider->SetOrientationTickMarks(controls::botTopLeft);
        c.slider->SetShowLabels(true);
        // The upper end first: a lower end above the present upper one would not take.
        c.slider->SetPositionMax(row.max);
        c.slider->SetPositionMin(row.min);
        c.slider->SetIncrement(row.sliderStep);
        c.slider->setMinimumSize(p == kGain ? QSize(50, 200) : QSize(220, 40));
        // Kept in the coupling because SliderChanged rounds to it later, when the row is no longer
        // at hand.
        c.sliderStep = row.sliderStep;
        c.edit = new controls::TbsSpinEdit(this);
        c.edit->setObjectName(QStringLiteral("edt%1").arg(QLatin1String(row.name)));
        c.edit->SetMaxValue(row.max);
        c.edit->SetMinValue(row.min);
        c.edit->SetIncrement(row.editStep);
        c.edit->SetPrecision(row.decimals);
        c.edit->SetUnitText(QString::fromLatin1(row.unit));
        c.edit->SetIncOnly(row.wholeSteps);
        c.edit->setFixedWidth(90);
    }
    // What each value is rounded to, and how it reaches the unit.
    auto block = [this] { return block_.object(); };
    couplings_[kGain].round = [](double v) { return shell::RoundToStep(0.5, v); };
    // The lambdas ask block_ for its object at each call, so they can be made here, before
    // SetBlock has bound one.
    couplings_[kGain].write = [block](double v) {
        check(block().put_CompGain(static_cast<float>(v)));
    };
    couplings_[kGain].read = [block] {
        float v = 0;
        check(block().get_CompGain(&v));
        return static_cast<double>(v);
    };
    couplings_[kGain].ordinal = PRP_COMPGAIN;
    // Marks a value that shapes the transfer curve. Attack and release leave it false, as
    // OutputLevel does not depend on them.
    couplings_[kGain].chart = true;
    couplings_[kThreshold].round = [](double v) { return shell::RoundToStep(1, v); };
    couplings_[kThreshold].write = [block](double v) {
        // The property is a 16-bit integer: rounding comes before the cast, which would otherwise
        // cut the fraction off.
        check(block().put_CompThreshold(static_cast<std::int16_t>(shell::RoundHalfEven(v))));
    };
    couplings_[kThreshold].read = [block] {
        std::int16_t v = 0;
        check(block().get_CompThreshold(&v));
        return static_cast<double>(v);
    };
    couplings_[kThreshold].ordinal = PRP_THRESHOLD;
    couplings_[kThreshold].chart = true;
    couplings_[kRatio].round = [](double v) { return shell::RoundHalfEven(v); };
    couplings_[kRatio].write = [block](double v) {
        check(block().put_CompRatio(static_cast<std::int16_t>(shell::RoundHalfEven(v))));
    };
    couplings_[kRatio].read = [block] {
        std::int16_t v = 0;
        check(block().get_CompRatio(&v));
        return static_cast<double>(v);
    };
    couplings_[kRatio].ordinal = PRP_RATIO;
    couplings_[kRatio].chart = true;
    // Finer than the edit's own step of 0.5, so a value such as 12.3 set by the slider or typed in
    // is kept.
    couplings_[kAttack].round = [](double v) { return shell::RoundToStep(0.1, v); };
    couplings_[kAttack].write = [block](double v) {
        check(block().put_CompAttack(static_cast<float>(shell::RoundToStep(0.1, v))));
    };
    couplings_[kAttack].read = [block] {
        float v = 0;
        check(block().get_CompAttack(&v));
        return static_cast<double>(v);
    };
    couplings_[kAttack].ordinal = PRP_ATTACK;
    couplings_[kRelease].round = [](double v) { return shell::RoundHalfEven(v); };
    couplings_[kRelease].write = [block](double v) {
        check(block().put_CompRelease(static_cast<std::int16_t>(shell::RoundHalfEven(v))));
    };
    couplings_[kRelease].read = [block] {
        std::int16_t v = 0;
        check(block().get_CompRelease(&v));
        return static_cast<double>(v);
    };
    couplings_[kRelease].ordinal = PRP_RELEASE;
    // The handlers go on last: EditChanged calls round and may call write, and an empty
    // std::function would throw.
    for (int p = 0; p < kParameterCount; ++p) Couple(static_cast<Parameter>(p));

    chkEnable_ = new QCheckBox(QStringLiteral("Enable Compressor"), this);
    chkEnable_->setObjectName(QStringLiteral("chkEnable"));
    // clicked, unlike toggled, is not emitted by setChecked, so ticking the box from the unit's
    // value does not write it back.
    connect(chkEnable_, &QCheckBox::clicked, this, [this](bool ticked) { EnableClicked(ticked); });

    // The transfer chart.
    series_ = new QLineSeries;
    series_->setName(QStringLiteral("Compressor"));
    auto* chart = new QChart;
    chart->addSeries(series_);
    chart->legend()->hide();
    auto* axisX = new QValueAxis;
    axisX->setRange(kChartMin, kChartMax);
    axisX->setTitleText(QStringLiteral("Input level"));
    // Seven ticks make six intervals over 60, one label every 10.
    axisX->setTickCount(7);
    axisX->setLabelFormat(QStringLiteral("%d"));
    auto* axisY = new QValueAxis;
    axisY->setRange(kChartMin, kChartMax);
    axisY->setTitleText(QStringLiteral("Output level"));
    axisY->setTickCount(7);
    axisY->setLabelFormat(QStringLiteral("%d"));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    // attachAxis needs axes that already belong to the chart, hence addAxis first.
    series_->attachAxis(axisX);
    series_->attachAxis(axisY);
    chart_ = new QChartView(chart, this);
    chart_->setObjectName(QStringLiteral("chtTransfer"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumSize(300, 260);

    // " Input ": its meter box, display, LED bar and the meter the dialog does not drive.
    auto* input = new QGroupBox(QStringLiteral(" Input "), this);
    input->setObjectName(QStringLiteral("grpInput"));
    chkInputMeter_ = new QCheckBox(QStringLiteral("Meter"), input);
    chkInputMeter_->setObjectName(QStringLiteral("chkInputMeter"));
    dspInput_ = new controls::ValueDisplay(input);
    dspInput_->setObjectName(QStringLiteral("dspInput"));
    dspInput_->SetUnitText(QStringLiteral(" dB"));
    dspInput_->setFixedSize(70, 22);
    lbrInput_ = new controls::LedBar(input);
    lbrInput_->setObjectName(QStringLiteral("lbrInput"));
    lbrInput_->SetRange(-30, 20);
    lbrInput_->setMinimumSize(16, 160);
    mtrInput_ = new controls::TbsMeter(input);
    mtrInput_->setObjectName(QStringLiteral("mtrInput"));
    mtrInput_->SetLevelMin(-30);
    mtrInput_->SetLevelMax(20);
    mtrInput_->SetLevel(-30);
    mtrInput_->setMinimumSize(16, 160);
    auto* inputLayout = new QGridLayout(input);
    inputLayout->addWidget(chkInputMeter_, 0, 0, 1, 2);
    inputLayout->addWidget(dspInput_, 1, 0, 1, 2);
    inputLayout->addWidget(lbrInput_, 2, 0);
    inputLayout->addWidget(mtrInput_, 2, 1);
    connect(chkInputMeter_, &QCheckBox::clicked, this,
            [this](bool ticked) { InputMeterClicked(ticked); });

    // "Compression": how far the block turns its signal down, filling from the top.
    auto* compression = new QGroupBox(QStringLiteral("Compression"), this);
    compression->setObjectName(QStringLiteral("grpCompression"));
    chkCompressionMeter_ = new QCheckBox(QStringLiteral("Meter"), compression);
    chkCompressionMeter_->setObjectName(QStringLiteral("chkCompressionMeter"));
    dspCompression_ = new controls::ValueDisplay(compression);
    dspCompression_->setObjectName(QStringLiteral("dspCompression"));
    dspCompression_->SetUnitText(QStringLiteral(" dB"));
    dspCompression_->setFixedSize(70, 22);
    lbrCompression_ = new controls::LedBar(compression);
    lbrCompression_->setObjectName(QStringLiteral("lbrCompression"));
    // A positive range, since ShowCompression turns the sign of the reading round.
    lbrCompression_->SetRange(0, 40);
    lbrCompression_->SetFillReversed(true);
    lbrCompression_->setMinimumSize(16, 160);
    auto* compressionLayout = new QVBoxLayout(compression);
    compressionLayout->addWidget(chkCompressionMeter_);
    compressionLayout->addWidget(dspCompression_);
    compressionLayout->addWidget(lbrCompression_, 1, Qt::AlignHCenter);
    connect(chkCompressionMeter_, &QCheckBox::clicked, this,
            [this](bool ticked) { CompressionMeterClicked(ticked); });
    ShowInput(kInputOff);
    ShowCompression(kCompressionOff);

    auto* close = new shell::PictureButton(QStringLiteral("&Close"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    // In a dialog an auto-default button is pressed by Enter, so confirming a typed value could
    // close the dialog.
    close->setAutoDefault(false);
    shell::LoadStandardButtonPictures(*close);
    connect(close, &QPushButton::clicked, this, [this] { accept(); });

    auto* values = new QGridLayout;
    // Gain, parameter 0, has its own box, so the grid starts at kThreshold and p - 1 gives rows 0
    // to 3.
    for (int p = kThreshold; p < kParameterCount; ++p) {
        auto* caption = new QLabel(QString::fromLatin1(kRows[p].caption), this);
        values->addWidget(caption, p - 1, 0);
        values->addWidget(couplings_[p].slider, p - 1, 1);
        if (p == kRatio) values->addWidget(new QLabel(QStringLiteral("1: "), this), p - 1, 2);
        values->addWidget(couplings_[p].edit, p - 1, 3);
    }
    values->setColumnStretch(1, 1);
    auto* gain = new QGroupBox(QString::fromLatin1(kRows[kGain].caption), this);
    auto* gainLayout = new QVBoxLayout(gain);
    gainLayout->addWidget(couplings_[kGain].slider, 1, Qt::AlignHCenter);
    gainLayout->addWidget(couplings_[kGain].edit, 0, Qt::AlignHCenter);

    auto* left = new QVBoxLayout;
    left->addWidget(chkEnable_);
    left->addLayout(values);
    left->addWidget(chart_, 1);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addWidget(gain);
    top->addWidget(input);
    top->addWidget(compression);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    // The block's notices drive the dialog from here on; Refresh ignores them until a block is
    // bound.
    connect(&block_, &client::TTANDUBlock::DataChanged, this,
            [this](EPropertyOrd ordinal) { Refresh(ordinal); });
    connect(&block_, &client::TTANDUBlock::MeterChanged, this,
            [this](EMeterType type, float value) { MeterChanged(type, value); });
    // Draws a first curve from the values the edits hold before any block is bound.
    DrawChart();
}

TfrmCompressor::~TfrmCompressor() = default;

controls::TbsMinMaxSlider* TfrmCompressor::Slider(Parameter parameter) const {
    return couplings_[parameter].slider;
}

controls::TbsSpinEdit* TfrmCompressor::Edit(Parameter parameter) const {
    return couplings_[parameter].edit;
}

// The handlers capture the parameter's index and look the coupling up at each call.
void TfrmCompressor::Couple(Parameter parameter) {
    Coupling& c = couplings_[parameter];
    c.slider->OnPositionChange = [this, parameter] { SliderChanged(parameter); };
    c.edit->OnChange = [this, parameter] { EditChanged(parameter); };
}

// The control that moved is deaf while it rounds its value and sets its partner.
void TfrmCompressor::SliderChanged(Parameter parameter) {
    Coupling& c = couplings_[parameter];
    // Stops the echo: setting the edit below runs EditChanged, which sets the slider again and
    // would come back here without end.
    if (!c.sliderAttached) return;
    c.sliderAttached = false;
    // With the gain's step of 0.5, a slider dragged to 7.3 snaps to 7.5, and the edit then gets
    // 7.5.
    const double value = shell::RoundToStep(c.sliderStep, c.slider->Position());
    c.slider->SetPosition(value);
    // Takes the position back from the slider, so the edit receives what the slider really
    // accepted. The edit's handler does the write to the unit.
    c.edit->SetValue(c.slider->Position());
    c.sliderAttached = true;
}

// Handles every change of the edit, typed or passed on by the slider: rounds it, moves the slider
// along, then writes it unless it came from the unit or no block is bound.
void TfrmCompressor::EditChanged(Parameter parameter) {
    Coupling& c = couplings_[parameter];
    if (!c.editAttached) return;
    c.editAttached = false;
    const double value = c.round(c.edit->Value());
    c.edit->SetValue(value);
    c.slider->SetPosition(c.edit->Value());
    if (!refreshing_ && block_.isBound()) {
        // Read back from the edit, so the unit is sent the value on display.
        const double written = c.edit->Value();
        const bool ok = client::runServerCommand(presenter_, [&] {
            c.write(written);
            // Announces the property only after the write went through; a refusal throws out of
            // check before this.
            check(block_.object().FireDataChanged(c.ordinal));
        });
        if (c.chart) DrawChart();
        // A refused value gives way to the unit's.
        if (!ok) {
            // The edit must listen again before the refresh, so that the unit's value passes
            // through the same rounding. refreshing_ keeps it from being written.
            c.editAttached = true;
            RefreshParameter(parameter);
            return;
        }
    }
    c.editAttached = true;
}

// Reads one value from the unit into its slider and edit. A failed read leaves both as they stand,
// since c.read throws before either is set.
void TfrmCompressor::RefreshParameter(Parameter parameter) {
    Coupling& c = couplings_[parameter];
    // The earlier state is put back at the end, so a call from within Refresh does not clear the
    // flag too soon.
    const bool was = refreshing_;
    refreshing_ = true;
    client::runServerCommand(presenter_, [&] {
        const double value = c.read();
        // Normally the slider's handler carries the value on to the edit. After a refused slider
        // move the slider is still deaf, and the comparison below sets the edit instead.
        c.slider->SetPosition(value);
        // The slider may already stand there: the edit follows all the same.
        if (c.edit->Value() != c.slider->Position()) c.edit->SetValue(c.slider->Position());
    });
    if (c.chart) DrawChart();
    refreshing_ = was;
}

// Brings the controls in line with the unit for one property, or for everything with PRP_ALL. An
// ordinal this dialog does not use changes nothing unless it falls in the chart's range below,
// which only redraws.
void TfrmCompressor::Refresh(EPropertyOrd ordinal) {
    if (!block_.isBound()) return;
    const bool was = refreshing_;
    refreshing_ = true;
    const bool all = ordinal == PRP_ALL;
    if (all || ordinal == PRP_COMPSELECT) {
        client::runServerCommand(presenter_, [&] {
            EOnOffToggle on = TGL_OFF;
            check(block_.object().get_CompSelect(&on));
            chkEnable_->setChecked(on == TGL_ON);
        });
    }
    for (int p = 0; p < kParameterCount; ++p)
        if (all || couplings_[p].ordinal == ordinal) RefreshParameter(static_cast<Parameter>(p));
    // Leans on the numeric order of EPropertyOrd, so renumbering those values would change when
    // the chart is redrawn.
    if (all || (ordinal >= PRP_COMPGAIN && ordinal <= PRP_RATIO)) DrawChart();
    refreshing_ = was;
}

// Below the threshold the level is only shifted by the gain; above it the slope is 1 / ratio. With
// threshold -10, ratio 4 and gain 5, input -20 gives -15, and input 10 gives 15 - 20 * 0.75 = 0.
// Both branches agree at the threshold, so the curve has a knee but no jump. The ratio must not be
// zero.
double TfrmCompressor::OutputLevel(double x, double threshold, double ratio, double gain) {
    if (x < threshold) return x + gain;
    return x + gain - (x - threshold) * (1 - 1 / ratio);
}

// Takes its values from the edits, not from the unit, so the curve matches what the dialog shows,
// bound or not.
void TfrmCompressor::DrawChart() {
    const double gain = couplings_[kGain].edit->Value();
    const double threshold = couplings_[kThreshold].edit->Value();
    // Keeps the division in OutputLevel away from zero; a ratio of 1 gives a straight line.
    const double ratio = std::max(1.0, couplings_[kRatio].edit->Value());
    QList<QPointF> points;
    // Whole steps from -40 to 20, both ends included: 61 points.
    for (int x = static_cast<int>(kChartMin); x <= static_cast<int>(kChartMax); ++x)
        points.append(QPointF(x, OutputLevel(x, threshold, ratio, gain)));
    series_->replace(points);
}

bool TfrmCompressor::SetBlock(const Block& block) {
    if (!block) return false;
    block_.bind(block);
    // The channel is part of the key in the meter-enable list, so it must be known before the
    // boxes are set.
    check(block.get_Channel(&channel_));
    // From here until the values are in, changes to the controls are the unit's and must not be
    // sent back.
    refreshing_ = true;
    auto& list = shell::MeterEnableList::instance();
    const bool comm = HasComm();
    chkInputMeter_->setChecked(list.GetMeterEnable(GRP_PROC_BLOCK, channel_, MT_INPUT));
    chkCompressionMeter_->setChecked(list.GetMeterEnable(GRP_PROC_BLOCK, channel_, MT_POSTGAIN));
    chkInputMeter_->setEnabled(comm);
    chkCompressionMeter_->setEnabled(comm);
    // A box ticked from the list has its meter running at the unit, as a tick would.
    if (comm) {
        if (chkInputMeter_->isChecked()) check(block.put_MeterStatus(MT_INPUT, TGL_ON));
        if (chkCompressionMeter_->isChecked()) check(block.put_MeterStatus(MT_POSTGAIN, TGL_ON));
    }
    // Comes after the binding, as Refresh returns at once without one.
    Refresh(PRP_ALL);
    refreshing_ = false;
    return true;
}

// Asks the server at each call and may throw ServerError; with no block bound the answer is false.
bool TfrmCompressor::HasComm() const {
    if (!block_.isBound()) return false;
    VariantBool comm;
    check(block_.object().get_HasComm(&comm));
    return comm.isTrue();
}

void TfrmCompressor::EnableClicked(bool ticked) {
    if (refreshing_ || !block_.isBound()) return;
    const bool ok = client::runServerCommand(presenter_, [&] {
        check(block_.object().put_CompSelect(shell::BoolToOnOff(ticked)));
        check(block_.object().FireDataChanged(PRP_COMPSELECT));
    });
    // After a refusal the box is read again, so it does not go on showing a state the unit did not
    // take.
    if (!ok) Refresh(PRP_COMPSELECT);
}

void TfrmCompressor::InputMeterClicked(bool ticked) {
    // The reading is cleared even with no block bound, otherwise the last level would stay on
    // display.
    if (!ticked) ShowInput(kInputOff);
    if (!block_.isBound()) return;
    client::runServerCommand(presenter_, [&] {
        check(block_.object().put_MeterStatus(MT_INPUT, shell::BoolToOnOff(ticked)));
    });
    // The list remembers the choice by channel and meter, and SetBlock ticks the box from it next
    // time.
    shell::MeterEnableList::instance().SetMeterEnable(GRP_PROC_BLOCK, channel_, MT_INPUT, ticked);
}

void TfrmCompressor::CompressionMeterClicked(bool ticked) {
    // Same course as for the input meter, but the resting value is 0 and the meter is MT_POSTGAIN.
    if (!ticked) ShowCompression(kCompressionOff);
    if (!block_.isBound()) return;
    client::runServerCommand(presenter_, [&] {
        check(block_.object().put_MeterStatus(MT_POSTGAIN, shell::BoolToOnOff(ticked)));
    });
    shell::MeterEnableList::instance().SetMeterEnable(GRP_PROC_BLOCK, channel_, MT_POSTGAIN,
                                                      ticked);
}

void TfrmCompressor::MeterChanged(EMeterType type, float value) {
    // A reading that arrives after the box was unticked is dropped, so it cannot overwrite the
    // resting value.
    if (type == MT_INPUT && chkInputMeter_->isChecked()) ShowInput(value);
    if (type == MT_POSTGAIN && chkCompressionMeter_->isChecked()) ShowCompression(value);
}

void TfrmCompressor::ShowInput(double value) {
    dspInput_->SetValue(value);
    lbrInput_->SetPosition(value);
}

// Compression comes as a negative gain; the bar shows how much.
void TfrmCompressor::ShowCompression(double value) {
    // A reading of -6 shows as -6 dB and fills 6 of the bar's 40.
    dspCompression_->SetValue(value);
    lbrCompression_->SetPosition(-value);
}

// Stops both meters whatever the boxes say, but leaves the meter-enable list alone, so the ticks
// return when the dialog is next opened.
void TfrmCompressor::SwitchMetersOff() {
    if (!block_.isBound()) return;
    // A unit or server already gone has no meter left to stop.
    try {
        // Inside the try, because this question itself can throw ServerError.
        if (!HasComm()) return;
        check(block_.object().put_MeterStatus(MT_INPUT, TGL_OFF));
        check(block_.object().put_MeterStatus(MT_POSTGAIN, TGL_OFF));
    } catch (const client::ServerError&) {
    }
}

void TfrmCompressor::done(int result) {
    // QDialog's accept and reject both end in done(); the flag keeps the meters from being
    // switched off twice.
    if (!closed_) {
        closed_ = true;
        SwitchMetersOff();
    }
    QDialog::done(result);
}

void ShowCompressor(const ITANDUProcBlockProxy& block, shell::MessageBoxPresenter& presenter,
                    QWidget* parent) {
    // A QPointer goes null when the form on the stack below is destroyed, so each way out makes
    // room for the next dialog.
    static QPointer<TfrmCompressor> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    if (!block) return;
    TfrmCompressor form(presenter, parent);
    // Set before the binding, so a request arriving while a refusal is being shown finds this form
    // and does not build a second.
    shown = &form;
    bool bound = false;
    // A refusal or an unbound block ends here, before the dialog appears.
    if (!client::runServerCommand(presenter, [&] { bound = form.SetBlock(block); }) || !bound)
        return;
    form.exec();
}

}  // namespace dialogs
