/*
 * Shows and edits the three equaliser bands of a line input. The constructor builds a slider and a
 * display for low, mid and high, links them, and adds the table row that reads the bands back. A
 * change in one display sends all three values together, since the server takes them in one call.
 */
#include "program/dialogs/channels/TfmeInputEQSetting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/FrameControls.h"
#include "program/dialogs/controls/TbsMinMaxSlider.h"
#include "program/dialogs/controls/ValueDisplay.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfmeInputEQSetting::TfmeInputEQSetting(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : ChannelRow(QStringLiteral("fmeInputEQSetting"), true, presenter, parent) {
    // Takes the member pointers by reference and fills them in, so the three calls below set all
    // six members. "Low" gives the object names sldLowLevel and dspLowLevel.
    auto band = [this](const QString& caption, const QString& name,
                       controls::TbsMinMaxSlider*& slider, controls::ValueDisplay*& display) {
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        column->addWidget(FrameControls::Caption(this, caption));
        slider = FrameControls::Slider(this, QStringLiteral("sld%1Level").arg(name), -12, 12, 1);
        column->addWidget(slider);
        Controls()->addLayout(column);
        display = FrameControls::Display(this, QStringLiteral("dsp%1Level").arg(name));
        Controls()->addWidget(display);
        FrameControls::Link(slider, display);
        display->OnChange = [this] { BandsChanged(); };
    };
    band(QStringLiteral("Low"), QStringLiteral("Low"), sldLowLevel_, dspLowLevel_);
    band(QStringLiteral("Mid"), QStringLiteral("Mid"), sldMidLevel_, dspMidLevel_);
    band(QStringLiteral("High"), QStringLiteral("High"), sldHighLevel_, dspHighLevel_);
    Controls()->addStretch();

    AddNameRow();
    AddMakeAndModelRows();
    // All three bands are read before any is shown, so a refusal partway leaves the sliders as
    // they were.
    Table().Add({PRP_EQ}, [this] {
        const auto input = Object<ITANDUInputProxy>();
        float low = 0, mid = 0, high = 0;
        check(input.get_EQLow(&low));
        check(input.get_EQMid(&mid));
        check(input.get_EQHigh(&high));
        FrameControls::Show(sldLowLevel_, dspLowLevel_, low);
        FrameControls::Show(sldMidLevel_, dspMidLevel_, mid);
        FrameControls::Show(sldHighLevel_, dspHighLevel_, high);
    });
}

void TfmeInputEQSetting::SetInput(const ITANDUInputProxy& input, const QString& label,
                                  int unitType) {
    BindRow(input, label, unitType, QStringLiteral("Input interface is nil"), [] {});
}

// Reads the displays, not the sliders. EQSet takes high first: with low at -2, mid moved to 3 and
// high at 0, the call is EQSet(0, 3, -2). A swapped argument would compile unnoticed, as all are
// floats.
void TfmeInputEQSetting::BandsChanged() {
    const auto high = static_cast<float>(dspHighLevel_->Value());
    const auto mid = static_cast<float>(dspMidLevel_->Value());
    const auto low = static_cast<float>(dspLowLevel_->Value());
    Send(PRP_EQ, [&] { check(Object<ITANDUInputProxy>().EQSet(high, mid, low)); });
}

}  // namespace dialogs
