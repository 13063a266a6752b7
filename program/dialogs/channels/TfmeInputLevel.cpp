/*
 * Assembles a line input's level row from the parts ChannelRow offers and fits them to the unit on
 * binding.
 */
#include "program/dialogs/channels/TfmeInputLevel.h"

#include <QHBoxLayout>

namespace dialogs {

using namespace TANDUServeLib;

TfmeInputLevel::TfmeInputLevel(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : ChannelRow(QStringLiteral("fmeInputLevel"), true, presenter, parent) {
    AddGain(QStringLiteral("Input Gain"));
    AddMute();
    AddMeter(QStringLiteral("Post Gain Level"));
    Controls()->addStretch();
    AddNameRow();
    AddMakeAndModelRows();
}

void TfmeInputLevel::SetInput(const ITANDUInputProxy& input, const QString& label, int unitType) {
    // The callback reads UnitType(), so it counts on BindRow having stored the type first; the Q45
    // gets its own gain range.
    BindRow(input, label, unitType, QStringLiteral("Input interface is nil"), [this] {
        if (UnitType() == kUnitQ45) SetGainRange(-65, 20);
        BindMeter(GRP_LINE_INPUT, MT_POSTGAIN);
    });
}

}  // namespace dialogs
