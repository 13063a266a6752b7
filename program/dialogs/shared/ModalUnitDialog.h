#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <type_traits>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/RunServerCommand.h"
#include "program/dialogs/shared/NilUnit.h"
#include "program/shell/FormPositionStore.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// Opens a settings dialog of type `Form` modally on a unit, one at a time: while one is
// up, asking again brings it to the front. A nil unit shows "Unit interface is nil" and
// opens nothing; a refusal of the server while binding is shown and opens nothing.
template <class Form>
class ModalUnitDialog {
  public:
    // `beforeBind` and `afterBind` (may be empty) choose the page the form opens on. A
    // form's SetUnit may tell whether it bound (false: nothing opens) or return nothing.
    static void Show(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                     shell::MessageBoxPresenter& presenter, QWidget* parent,
                     const std::function<void(Form&)>& beforeBind = {},
                     const std::function<void(Form&)>& afterBind = {}) {
        static QPointer<Form> shown;
        if (shown) {
            shown->activateWindow();
            return;
        }
        if (NilUnit::Refused(unit, presenter)) return;
        Form form(presenter, parent);
        shown = &form;
        shell::RestoreFormTempPosition(form, false);
        if (beforeBind) beforeBind(form);
        bool bound = false;
        const bool ran = client::runServerCommand(presenter, [&] {
            if constexpr (std::is_same_v<decltype(form.SetUnit(unit)), bool>) {
                bound = form.SetUnit(unit);
            } else {
                form.SetUnit(unit);
                bound = true;
            }
        });
        if (!ran || !bound) return;
        if (afterBind) afterBind(form);
        form.exec();
    }
};

}  // namespace dialogs
