/*
 * Lets a unit that tests true pass silently; otherwise it puts up the error box through the
 * presenter and returns true, telling the caller to stop binding.
 */
#include "program/dialogs/shared/NilUnit.h"

#include "program/shell/MessageBoxPresenter.h"
#include "program/shell/MessageBoxStyle.h"

namespace dialogs {

bool NilUnit::Refused(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                      shell::MessageBoxPresenter& presenter) {
    if (unit) return false;
    constexpr int kErrorFlags = 16;
    presenter.showModal(shell::MessageBoxRequest{kText, QStringLiteral("Error"),
                                                 shell::BoxStyle::fromFlags(kErrorFlags)});
    return true;
}

}  // namespace dialogs
