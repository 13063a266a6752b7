/*
 * Builds a meter out of a value display above an LED bar, with an optional check box beside the
 * display. `ShowLevel` feeds both parts, and a change made in the display itself reaches the bar
 * through its `OnChange` hook.
 */
#include "program/dialogs/shared/PostGainMeter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "program/dialogs/controls/LedBar.h"
#include "program/dialogs/controls/ValueDisplay.h"

namespace dialogs {

PostGainMeter::PostGainMeter(bool withCheckBox, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    display_ = new controls::ValueDisplay(this);
    display_->SetUnitText(QStringLiteral(" dB"));
    bar_ = new controls::LedBar(this);
    bar_->SetOrientation(controls::LedBar::lboHorizontal);
    bar_->SetRange(-30, 18);
    bar_->SetSectionEnds(4, 16);
    // Narrow enough for the mixer's strips beside a display, a box and a button.
    bar_->setMinimumSize(96, 12);
    display_->OnChange = [this] { bar_->SetPosition(display_->Value()); };
    auto* row = new QHBoxLayout;
    row->addWidget(display_);
    if (withCheckBox) {
        check_ = new QCheckBox(QStringLiteral("Meter"), this);
        row->addWidget(check_);
    }
    row->addStretch();
    column->addLayout(row);
    column->addWidget(bar_);
    // Comes last because it writes to the display and the bar, which must both exist by then.
    ShowOff();
}

void PostGainMeter::ShowLevel(double level) {
    display_->SetValue(level);
    // Set directly as well, so the bar is right even if the display reports no change for an equal
    // value.
    bar_->SetPosition(level);
}

}  // namespace dialogs
