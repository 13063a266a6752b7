#pragma once

#include "updater/pages/ADeviceStepsDialog.h"

namespace updater::pages {

// The My Devices page: the models the user marked as their own, picked in three
// steps, are removed from My Devices or have their settings applied to the
// speakerphone.
class AMyDevicesDialog : public ADeviceStepsDialog {
    Q_OBJECT

  public:
    explicit AMyDevicesDialog(QWidget* parent = nullptr, AHardwareDatabase* database = nullptr);

    // Asks, then takes the selected model out of My Devices.
    void OnRemove();

  protected:
    const std::vector<AHardwareTypeNode>& Tree() const override;
    void OnAction() override { OnRemove(); }
};

}  // namespace updater::pages
