#pragma once

#include "updater/controls/ABackgroundDialog.h"

namespace updater::pages {

// The My Devices page, the device models the user marked as their own.
// For now an empty skinned page of the main window.
class AMyDevicesDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit AMyDevicesDialog(QWidget* parent = nullptr);
};

}  // namespace updater::pages
