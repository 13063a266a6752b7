/*
 * Fills a two-page settings form with one level row and one equaliser row per input. The base
 * class runs the form, and BuildChannel supplies the rows for the channel number it is given. A
 * second request while the form is up only raises the window.
 */
#include "program/dialogs/channels/TfrmInputSettings.h"

#include <QPointer>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/TfmeInputEQSetting.h"
#include "program/dialogs/channels/TfmeInputLevel.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmInputSettings::TfrmInputSettings(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : ChannelSettingsForm(
          {QStringLiteral("frmInputSettings"), kClassName, QStringLiteral("Input Settings"), 29,
           231, GRP_LINE_INPUT, MT_POSTGAIN, true},
          {{QStringLiteral("btnLevel"), QStringLiteral("Level")},
           {QStringLiteral("btnEQSetting"), QStringLiteral("Equalization")}},
          presenter, parent) {}

void TfrmInputSettings::BuildChannel(const Unit& unit, int n, int unitType) {
    ITANDUInputProxy input;
    check(unit.get_TANDUInput(static_cast<std::int16_t>(n), &input));
    const QString label = QStringLiteral("Input %1").arg(n);
    auto* level = new TfmeInputLevel(Presenter());
    level->setObjectName(QStringLiteral("InputLevel%1").arg(n));
    // The page numbers follow the order of the buttons in the constructor: 0 is "Level", 1 is
    // "Equalization".
    AddRow(level, 0);
    level->SetInput(input, label, unitType);
    auto* equaliser = new TfmeInputEQSetting(Presenter());
    equaliser->setObjectName(QStringLiteral("InputEQSetting%1").arg(n));
    AddRow(equaliser, 1);
    equaliser->SetInput(input, label, unitType);
    AddChannel(input);
}

void ShowInputSettings(const ITANDUUnitObjProxy& unit, shell::MessageBoxPresenter& presenter,
                       QWidget* parent) {
    static QPointer<TfrmInputSettings> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmInputSettings form(presenter, parent);
    // The form lives on the stack, so the QPointer turns null by itself when this function returns
    // and the next call can open a new form.
    shown = &form;
    ChannelSettingsForm::Run(form, unit);
}

}  // namespace dialogs
