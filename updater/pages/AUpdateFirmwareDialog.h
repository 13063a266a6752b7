#pragma once

#include "updater/controls/ABackgroundDialog.h"

namespace updater::pages {

// The Update Firmware page, where the attached speakerphone's firmware is updated.
// For now an empty skinned page of the main window.
class AUpdateFirmwareDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit AUpdateFirmwareDialog(QWidget* parent = nullptr);
};

}  // namespace updater::pages
