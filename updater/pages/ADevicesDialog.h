#pragma once

#include "updater/controls/ABackgroundDialog.h"

namespace updater::pages {

// The Devices page, where the user picks devices of the hardware database.
// For now an empty skinned page of the main window.
class ADevicesDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit ADevicesDialog(QWidget* parent = nullptr);
};

}  // namespace updater::pages
