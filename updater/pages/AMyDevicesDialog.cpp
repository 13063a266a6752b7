#include "updater/pages/AMyDevicesDialog.h"

namespace updater::pages {

AMyDevicesDialog::AMyDevicesDialog(QWidget* parent) : ABackgroundDialog(parent) {
    setObjectName(QStringLiteral("AMyDevicesDialog"));
}

}  // namespace updater::pages
