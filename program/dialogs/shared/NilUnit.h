#pragma once

#include <QString>

#include "idl/TANDUServeLibProxy.h"

namespace shell {
class MessageBoxPresenter;
}

namespace dialogs {

// A dialog asked to bind no unit: the error box "Unit interface is nil" and nothing
// else.
class NilUnit {
  public:
    static inline const QString kText = QStringLiteral("Unit interface is nil");

    // True (after the box) when `unit` is nil.
    static bool Refused(const TANDUServeLib::ITANDUUnitObjProxy& unit,
                        shell::MessageBoxPresenter& presenter);
};

}  // namespace dialogs
