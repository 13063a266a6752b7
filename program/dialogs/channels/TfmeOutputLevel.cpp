/*
 * Builds the level row of one output and ties its NOM button to the server. The constructor lays
 * the controls out and registers how PRP_NOM is read back; SetOutput then binds the row to an
 * output. A click writes the new state and announces it, and the table entry brings the output's
 * own state into the button.
 */
#include "program/dialogs/channels/TfmeOutputLevel.h"

#include <QHBoxLayout>

#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/LevelButtons.h"
#include "program/shell/Conversions.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

namespace {

constexpr unsigned kNomDown = 183;

}  // namespace

TfmeOutputLevel::TfmeOutputLevel(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : ChannelRow(QStringLiteral("fmeOutputLevel"), true, presenter, parent) {
    AddGain(QStringLiteral("Output Gain"));
    btnNOM_ = LevelButtons::Toggle(QStringLiteral("NOM"), QStringLiteral("btnNOM"), this, kToggleUp,
                                   kNomDown);
    Controls()->addWidget(btnNOM_);
    AddMute();
    AddMeter(QStringLiteral("Output Level"));
    Controls()->addStretch();
    AddNameRow();
    AddMakeAndModelRows();

    // The state is taken before Send, so what is written is what the click left on the button.
    btnNOM_->OnClick = [this] {
        const bool down = btnNOM_->Down();
        Send(PRP_NOM, [&] {
            const auto output = Object<ITANDUOutputProxy>();
            check(output.put_NOM(static_cast<std::int16_t>(shell::BoolToOnOff(down))));
            check(output.FireDataChanged(PRP_NOM));
        });
    };
    Table().Add({PRP_NOM}, [this] {
        std::int16_t nom = 0;
        check(Object<ITANDUOutputProxy>().get_NOM(&nom));
        // A reading other than TGL_ON leaves the button up.
        btnNOM_->SetDown(nom == TGL_ON);
    });
}

void TfmeOutputLevel::SetOutput(const ITANDUOutputProxy& output, const QString& label,
                                int unitType) {
    BindRow(output, label, unitType, QStringLiteral("Output interface is nil"), [this] {
        // Only a Q45 has its range set here, to -65..20.
        if (UnitType() == kUnitQ45) SetGainRange(-65, 20);
        BindMeter(GRP_OUTPUT, MT_POSTGAIN);
    });
}

}  // namespace dialogs
