/*
 * Adds a "Stereo Mix" button to the shared line dialog and supplies the input-specific steps it
 * needs. GetBlock fetches the input by index, Bound adjusts the controls to it, and the table
 * entry keeps the button in step with PRP_STEREOMIX. ShowInput is the way in.
 */
#include "program/dialogs/channels/TfrmInput.h"

#include <QLabel>

#include "program/client/ServerError.h"
#include "program/dialogs/controls/ImageToggleButton.h"
#include "program/dialogs/shared/LevelButtons.h"

namespace dialogs {

using namespace TANDUServeLib;
using client::check;

TfrmInput::TfrmInput(shell::MessageBoxPresenter& presenter, QWidget* parent)
    : TLineDialogOf(QStringLiteral("frmInput"), presenter, parent) {
    btnStereoMix_ = LevelButtons::Toggle(QString(), QStringLiteral("btnStereoMix"), Panel());
    btnStereoMix_->setGeometry(8, 296, 40, 28);
    lblStereoMix_ = new QLabel(QStringLiteral("Stereo Mix"), Panel());
    lblStereoMix_->setObjectName(QStringLiteral("lblStereoMix"));
    lblStereoMix_->setGeometry(52, 302, 80, 16);
    btnStereoMix_->OnClick = [this] {
        // Read before the write starts, so the value sent is the one the click produced.
        const bool down = btnStereoMix_->Down();
        Table().Write(PRP_STEREOMIX, [&] {
            check(Typed().put_StereoMix(down ? platform::com::VARIANT_TRUE
                                             : platform::com::VARIANT_FALSE));
        });
    };
    Table().Add({PRP_STEREOMIX}, [this] {
        VariantBool mix;
        check(Typed().get_StereoMix(&mix));
        btnStereoMix_->SetDown(mix.isTrue());
    });
}

void TfrmInput::GetBlock(const Unit& unit, int index, platform::com::DispatchProxy& block) {
    ITANDUInputProxy input;
    // Fetched through the typed proxy the getter expects, then handed over as the general one; a
    // refusal throws and leaves block untouched.
    check(unit.get_TANDUInput(static_cast<std::int16_t>(index), &input));
    block = input;
}

void TfrmInput::Bound() {
    // Button and label appear for index 1 only.
    btnStereoMix_->setVisible(Index() == 1);
    lblStereoMix_->setVisible(Index() == 1);
}

void TfrmInput::AnnounceMute() {
    // Announced on the unit object, not on the input.
    check(UnitObject().FireDataChanged(PRP_MUTE));
}

void ShowInput(const ITANDUUnitObjProxy& unit, int index, const QString& caption,
               shell::MessageBoxPresenter& presenter, QWidget* parent) {
    ShowLineDialog<TfrmInput>(unit, index, caption, presenter, parent);
}

}  // namespace dialogs
