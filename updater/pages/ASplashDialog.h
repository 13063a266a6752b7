#pragma once

#include "updater/controls/ABackgroundDialog.h"

namespace updater::controls {
class AStaticColor;
}

namespace updater::pages {

// The No Devices panel: the first page of the main window's page area, which says
// "No devices were found." while no speakerphone is attached.
class ASplashDialog : public controls::ABackgroundDialog {
    Q_OBJECT

  public:
    explicit ASplashDialog(QWidget* parent = nullptr);

    // Hides the label when a device is present, shows it otherwise, and gives the
    // panel the background of that case (322 or 323; none when the picture is missing).
    void SetDevicePresent(bool present);

    controls::AStaticColor* Label() const { return label_; }

  private:
    controls::AStaticColor* label_;
};

}  // namespace updater::pages
