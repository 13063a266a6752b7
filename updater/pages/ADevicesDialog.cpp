#include "updater/pages/ADevicesDialog.h"

namespace updater::pages {

ADevicesDialog::ADevicesDialog(QWidget* parent) : ABackgroundDialog(parent) {
    setObjectName(QStringLiteral("ADevicesDialog"));
}

}  // namespace updater::pages
