#pragma once

#include "updater/pages/ADeviceStepsDialog.h"

namespace updater::pages {

// The Device Setup page: any model of the hardware database, picked in three steps,
// is added to the user's My Devices or has its settings applied to the speakerphone.
class ADevicesDialog : public ADeviceStepsDialog {
    Q_OBJECT

  public:
    explicit ADevicesDialog(QWidget* parent = nullptr, AHardwareDatabase* database = nullptr);

    // Marks the selected model as one of My Devices. The page keeps its lists and
    // selections: the main window reloads the other pages, not this one.
    void OnAddToMyDevices();

  protected:
    const std::vector<AHardwareTypeNode>& Tree() const override;
    void OnAction() override { OnAddToMyDevices(); }
};

}  // namespace updater::pages
