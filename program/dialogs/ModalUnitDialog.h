#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/RunServerCommand.h"
#include "program/dialogs/NilUnit.h"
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
    // `beforeBind` and `afterBind` choose the page the form opens on.
    static void Show(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                     shell::MessageBoxPresenter& presenter, QWidget* parent,
                     const std::function<void(Form&)>& beforeBind,
                     const std::function<void(Form&)>& afterBind) {
        static QPointer<Form> shown;
        if (shown) {
            shown->activateWindow();
            return;
        }
        if (NilUnit::Refused(unit, presenter)) return;
        Form form(presenter, parent);
        shown = &form;
        shell::RestoreFormTempPosition(form, false);
        beforeBind(form);
        bool bound = false;
        if (!client::runServerCommand(presenter, [&] { bound = form.SetUnit(unit); }) || !bound)
            return;
        afterBind(form);
        form.exec();
    }
};

}  // namespace dialogs
