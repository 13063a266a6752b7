/*
 * Settings dialog of one input: it adds a stereo mix toggle to LineDialog and supplies the base
 * with the server calls for an input. The toggle is tied to PRP_STEREOMIX in Table(), with a click
 * writing the property and a registered reader putting the server's value on the button. Input()
 * works on the bound object, so SetUnit has to come before any of these calls.
 */
#include "program/dialogs/TfrmInput.h"

#include <QLabel>
#include <QPointer>

#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/dialogs/LevelButtons.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/shell/FormPositionStore.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmInput::TfrmInput(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : LineDialog(QStringLiteral("frmInput"), presenter, parent) {
    btnStereoMix_ = LevelButtons::Toggle(QString(), QStringLiteral("btnStereoMix"), Panel());
    btnStereoMix_->setGeometry(8, 296, 40, 28);
    lblStereoMix_ = new QLabel(QStringLiteral("Stereo Mix"), Panel());
    lblStereoMix_->setObjectName(QStringLiteral("lblStereoMix"));
    lblStereoMix_->setGeometry(52, 302, 80, 16);
    btnStereoMix_->OnClick = [this] {
        // Read before the write starts, so the value sent is the clicked one even if the button is
        // set again meanwhile.
        const bool down = btnStereoMix_->Down();
        Table().Write(PRP_STEREOMIX, [&] {
            check(Input().put_StereoMix(down ? platform::com::VARIANT_TRUE
                                             : platform::com::VARIANT_FALSE));
        });
    };
    Table().Add({PRP_STEREOMIX}, [this] {
        VariantBool mix;
        check(Input().get_StereoMix(&mix));
        btnStereoMix_->SetDown(mix.isTrue());
    });
}

// Builds the proxy anew from the wrapper on each call, so it follows the object currently bound.
ITANDUInputProxy TfrmInput::Input() {
    return ITANDUInputProxy(Wrapper().object().dispatchPtr());
}

void TfrmInput::GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) {
    ITANDUInputProxy input;
    check(unit.get_TANDUInput(static_cast<std::int16_t>(index), &input));
    block = input;
}

// Only input 1 offers the stereo mix; for other indexes the button and its label are hidden
// together.
void TfrmInput::Bound() {
    btnStereoMix_->setVisible(Index() == 1);
    lblStereoMix_->setVisible(Index() == 1);
}

void TfrmInput::AnnounceMute() {
    check(UnitObject().FireDataChanged(PRP_MUTE));
}

// The bands come out low first, while SetEqualiser takes high first. All are floats, so the
// compiler would not notice a swap.
void TfrmInput::ReadEqualiser(float& low, float& mid, float& high) {
    const ITANDUInputProxy input = Input();
    check(input.get_EQLow(&low));
    check(input.get_EQMid(&mid));
    check(input.get_EQHigh(&high));
}

EOnOffToggle TfrmInput::EqualiserSelected() {
    EOnOffToggle selected = TGL_OFF;
    check(Input().get_EQSel(&selected));
    return selected;
}

void TfrmInput::SelectEqualiser() {
    check(Input().put_EQSel(TGL_ON));
}

void TfrmInput::SetEqualiser(float high, float mid, float low) {
    check(Input().EQSet(high, mid, low));
}

void ShowInput(const ITANDUUnitObjProxy& unit, int index, const QString& caption,
               shell::MessageBoxPresenter& presenter, QWidget* parent) {
    // The QPointer empties itself when the form below is destroyed, which lets the next call open
    // a new one. While a form is up, a second call only raises it and ignores its own index and
    // caption.
    static QPointer<TfrmInput> shown;
    if (shown) {
        shown->activateWindow();
        return;
    }
    TfrmInput form(presenter, parent);
    shown = &form;
    shell::RestoreFormTempPosition(form, false);
    // Binding comes before the modal loop, so a refusal by the server leaves without the form
    // having been run.
    if (!client::runServerCommand(presenter, [&] { form.SetUnit(unit, index); })) return;
    form.setWindowTitle(caption);
    form.exec();
}

}  // namespace dialogs
