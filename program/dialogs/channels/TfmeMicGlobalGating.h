#pragma once

#include <QWidget>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/OrdinalRefresh.h"

class QComboBox;

namespace dialogs {

// "System Settings" of the gating page: "Max Number of Microphones".
class TfmeMicGlobalGating final : public QWidget {
  public:
    explicit TfmeMicGlobalGating(shell::MessageBoxPresenter& presenter, QWidget* parent = nullptr);

    // Shows the unit's value; throws ServerError when refused.
    void SetUnit(const TANDUServeLib::ITANDUUnitObjProxy& unit);
    QComboBox* MaxMics() const { return cmbMaxMics_; }

  private:
    client::TTANDUUnit unit_;
    OrdinalRefresh table_;
    QComboBox* cmbMaxMics_;
};

}  // namespace dialogs
