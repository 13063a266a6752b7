/*
 * Switches the panel between its two states, with and without a device, by changing the label's
 * visibility and the background picture together.
 */
#include "updater/pages/ASplashDialog.h"

#include "updater/controls/AStaticColor.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/pages/PageControls.h"
#include "updater/skin/SkinPictures.h"

namespace updater::pages {

namespace {
constexpr int kPageWithDevice = 322;
constexpr int kPageWithoutDevice = 323;
}  // namespace

ASplashDialog::ASplashDialog(QWidget* parent)
    : ABackgroundDialog(parent),
      label_(
          MakeLabel(this, ResText(kStrNoDevicesFound), kWhite, 2, true, QRect(150, 150, 200, 25))) {
    setObjectName(QStringLiteral("ASplashDialog"));
    label_->setObjectName(QStringLiteral("1041"));
}

void ASplashDialog::SetDevicePresent(bool present) {
    label_->setVisible(!present);
    SetBackgroundBitmap(skin::SkinPictures::Bitmap(present ? kPageWithDevice : kPageWithoutDevice));
    // Paints at once, not at the next pass of the event loop, after both the label and the
    // background have been set.
    repaint();
}

}  // namespace updater::pages
