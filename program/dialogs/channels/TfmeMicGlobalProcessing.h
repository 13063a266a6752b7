#pragma once

#include <QWidget>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/TTANDUUnit.h"
#include "program/dialogs/shared/OrdinalRefresh.h"

class QComboBox;

namespace dialogs {

class ExclusiveButtons;

// "System Settings" of the processing page: the echo canceller's mode and its two
// references, and the outputs the virtual references track.
class TfmeMicGlobalProcessing final : public QWidget {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    explicit TfmeMicGlobalProcessing(shell::MessageBoxPresenter& presenter,
                                     QWidget* parent = nullptr);

    // Fills the lists once and shows the unit's values; throws ServerError when refused.
    void SetUnit(const Unit& unit);

    QComboBox* Reference(int n) const { return n == 1 ? cmbReference1_ : cmbReference2_; }
    QComboBox* Tracking(int n) const { return n == 1 ? cmbTracking1_ : cmbTracking2_; }

  private:
    void FillLists();
    void ShowReference(QComboBox* list, std::int16_t channel, TANDUServeLib::EGroup group);
    void ChooseReference(int reference, int item);
    void ChooseTracking(int reference, int item);

    client::TTANDUUnit unit_;
    OrdinalRefresh table_;
    ExclusiveButtons* mode_;
    QComboBox* cmbReference1_;
    QComboBox* cmbReference2_;
    QComboBox* cmbTracking1_;
    QComboBox* cmbTracking2_;
};

}  // namespace dialogs
