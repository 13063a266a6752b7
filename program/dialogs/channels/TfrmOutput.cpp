/*
 * Gives the shared line dialog its output-specific parts: the output is fetched from the unit by
 * index, and a mute is announced by firing the change on that output's own object.
 */
#include "program/dialogs/channels/TfrmOutput.h"

#include "program/client/ServerError.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmOutput::TfrmOutput(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : TLineDialogOf(QStringLiteral("frmOutput"), presenter, parent) {}

void TfrmOutput::GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) {
    ITANDUOutputProxy output;
    check(unit.get_TANDUOutput(static_cast<std::int16_t>(index), &output));
    // Reached only when the server has accepted the call; a refusal throws in check and leaves
    // block as it was.
    block = output;
}

void TfrmOutput::AnnounceMute() {
    check(Typed().FireDataChanged(PRP_MUTE));
}

void ShowOutput(const ITANDUUnitObjProxy& unit, int index, const QString& caption,
                shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ShowLineDialog<TfrmOutput>(unit, index, caption, presenter, parent);
}

}  // namespace dialogs
