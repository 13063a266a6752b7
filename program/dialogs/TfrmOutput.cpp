/*
 * Settings dialog of one output: LineDialog provides the dialog, and the methods here supply it
 * with the output's block, mute announcement and equaliser. ShowOutput binds the form to a unit
 * and index before running it, as Output() takes its object from the wrapper.
 */
#include "program/dialogs/TfrmOutput.h"

#include <QPointer>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/FormPositionStore.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmOutput::TfrmOutput(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : LineDialog(QStringLiteral("frmOutput"), presenter, parent) {}

ITANDUOutputProxy TfrmOutput::Output() {
    return ITANDUOutputProxy(Wrapper().object().dispatchPtr());
}

void TfrmOutput::GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) {
    ITANDUOutputProxy output;
    check(unit.get_TANDUOutput(static_cast<std::int16_t>(index), &output));
    block = output;
}

// Fired on the output's own object, whereas the input dialog fires it on the unit.
void TfrmOutput::AnnounceMute() {
    check(Output().FireDataChanged(PRP_MUTE));
}

void TfrmOutput::ReadEqualiser(float& low, float& mid, float& high) {
    const ITANDUOutputProxy output = Output();
    check(output.get_EQLow(&low));
    check(output.get_EQMid(&mid));
    check(output.get_EQHigh(&high));
}

EOnOffToggle TfrmOutput::EqualiserSelected() {
    EOnOffToggle selected = TGL_OFF;
    check(Output().get_EQSel(&selected));
    return selected;
}

void TfrmOutput::SelectEqualiser() {
    check(Output().put_EQSel(TGL_ON));
}

// High comes first here and low first in ReadEqualiser, so arguments cannot be passed on in the
// same order.
void TfrmOutput::SetEqualiser(float high, float mid, float low) {
    check(Output().EQSet(high, mid, low));
}

void ShowOutput(const ITANDUUnitObjProxy& unit, int index, const QString& caption,
                shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // Lets one output dialog be up at a time, whatever the index; it empties itself once the form
    // is destroyed.
    static QPointer<TfrmOutput> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmOutput form(presenter, parent);
    shown = &form;
    shell::RestoreFormTempPosition(form, false);
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit, index); })) return;
    form.setWindowTitle(caption);
    form.exec();
}

}  // namespace dialogs
