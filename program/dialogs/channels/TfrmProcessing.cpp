/*
 * Supplies the processing block rows of the shared channel settings form. BuildChannel fetches one
 * block from the unit, puts its row on the single page and registers the block with the base, and
 * the launcher is passed on to each row. ShowProcessing hands the finished form to the base class
 * to run.
 */
#include "program/dialogs/channels/TfrmProcessing.h"

#include <QPointer>

#include "program/client/ServerError.h"
#include "program/dialogs/channels/TfmeProcessingLevel.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmProcessing::TfrmProcessing(shell::MessageBoxPresenter& presenter,
                               const DialogLauncher& launcher, QWidget* parent)
    : ChannelSettingsForm(
          {QStringLiteral("frmProcessing"), kClassName, QStringLiteral("Processing Settings"), 35,
           233, GRP_PROC_BLOCK, MT_OUTPUT, false},
          {{QStringLiteral("btnLevel"), QStringLiteral("Level")}}, presenter, parent),
      launcher_(launcher) {}

void TfrmProcessing::BuildChannel(const Unit& unit, int n, int unitType) {
    ITANDUProcBlockProxy block;
    check(unit.get_TANDUProcBlock(static_cast<std::int16_t>(n), &block));
    auto* row = new TfmeProcessingLevel(Presenter(), launcher_);
    row->setObjectName(QStringLiteral("ProcessingLevel%1").arg(n));
    AddRow(row, 0);
    // Blocks are lettered from their 1-based number: 1 gives A and 3 gives C, so numbers above 26
    // would leave the alphabet.
    const QChar letter(QLatin1Char(static_cast<char>('A' + n - 1)));
    row->SetProcBlock(block, QStringLiteral("Processing %1").arg(letter), unitType);
    AddChannel(block);
}

void ShowProcessing(const ITANDUUnitObjProxy& unit, shell::MessageBoxPresenter& presenter,
                    const DialogLauncher& launcher, QWidget* parent) {
    // Empties itself when the form below goes out of scope, which lets the next call open a new
    // one.
    static QPointer<TfrmProcessing> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmProcessing form(presenter, launcher, parent);
    shown = &form;
    ChannelSettingsForm::Run(form, unit);
}

}  // namespace dialogs
