#include "updater/pages/AUpdateFirmwareDialog.h"

namespace updater::pages {

AUpdateFirmwareDialog::AUpdateFirmwareDialog(QWidget* parent) : ABackgroundDialog(parent) {
    setObjectName(QStringLiteral("AUpdateFirmwareDialog"));
}

}  // namespace updater::pages
