/*
 * Supplies the output rows of the shared channel settings form. The constructor hands the base its
 * names, numbers and single page, and BuildChannel turns one output of the unit into a level row.
 * ShowOutputSettings leaves running the form to the base class.
 */
#include "program/dialogs/channels/TfrmOutputSettings.h"

#include <QPointer>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/TfmeOutputLevel.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmOutputSettings::TfrmOutputSettings(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : ChannelSettingsForm(
          {QStringLiteral("frmOutputSettings"), kClassName, QStringLiteral("Output Settings"), 36,
           232, GRP_OUTPUT, MT_POSTGAIN, true},
          {{QStringLiteral("btnLevel"), QStringLiteral("Level")}}, presenter, parent) {}

void TfrmOutputSettings::BuildChannel(const Unit& unit, int n, int unitType) {
    ITANDUOutputProxy output;
    check(unit.get_TANDUOutput(static_cast<std::int16_t>(n), &output));
    auto* row = new TfmeOutputLevel(Presenter());
    row->setObjectName(QStringLiteral("OutputLevel%1").arg(n));
    AddRow(row, 0);
    row->SetOutput(output, QStringLiteral("Output %1").arg(n), unitType);
    AddChannel(output);
}

void ShowOutputSettings(const ITANDUUnitObjProxy& unit, shell::MessageBoxPresenter& presenter,
                        QWidget* parent) {
    // The guarded pointer empties itself when the form on the stack below is destroyed, so a later
    // call opens a new form, while a call made during its run just brings it forward.
    static QPointer<TfrmOutputSettings> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmOutputSettings form(presenter, parent);
    shown = &form;
    ChannelSettingsForm::Run(form, unit);
}

}  // namespace dialogs
