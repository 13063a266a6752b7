/*
 * Feeds the three-step page from the whole hardware database and stores the picked model as one of
 * the user's own. The base class takes its control ids and texts from kLayout and its lists from
 * Tree, and its action button arrives through OnAction at OnAddToMyDevices. That method writes the
 * changed record inside ApplyDatabaseChange and, once it is stored, announces the change by
 * message.
 */
#include "updater/pages/ADevicesDialog.h"

#include <exception>

#include "updater/core/AHardwareDatabase.h"
#include "updater/core/AXmlReadBackError.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/AStatusMessageDialog.h"
#include "updater/pages/DatabaseChange.h"
#include "updater/pages/PageControls.h"

namespace updater::pages {

namespace {
constexpr ADeviceStepsDialog::Layout kLayout{.captionId = 1015,
                                             .caption = kStrDeviceSetup,
                                             .firstLabelId = 1016,
                                             .typeListId = 1038,
                                             .manufacturerListId = 1039,
                                             .modelListId = 1040,
                                             .step4Id = 1022,
                                             .andOrId = 1023,
                                             .actionId = 1012,
                                             .action = kStrAddToMyDevices,
                                             .applyId = 2,
                                             .apply = kStrDevicesApplyToTalvo};
}  // namespace

ADevicesDialog::ADevicesDialog(QWidget* parent, AHardwareDatabase* database)
    : ADeviceStepsDialog(parent, database, kLayout) {
    setObjectName(QStringLiteral("ADevicesDialog"));
    // Refresh reads Tree, which is pure virtual in the base, so it has to run here and not in the
    // base constructor.
    Refresh();
}

const std::vector<AHardwareTypeNode>& ADevicesDialog::Tree() const {
    // Static because the function returns a reference: a local empty vector would be gone before
    // the caller read it.
    static const std::vector<AHardwareTypeNode> none;
    return database_ != nullptr ? database_->allTypes() : none;
}

void ADevicesDialog::OnAddToMyDevices() {
    std::optional<AHardwareRecord> record = SelectedRecord();
    if (!record || database_ == nullptr) return;
    AStatusMessageDialog* box = ShowStatus(ResText(kStrAddedToMyDevices));
    record->MyDevices = true;
    // Both handlers rethrow, so ApplyDatabaseChange still learns of the failure; they only decide
    // whether the status box stays.
    const bool stored = ApplyDatabaseChange([&] {
        try {
            database_->Update(*record);
        } catch (const AXmlReadBackError&) {
            throw;  // added all the same: the status box stays
        } catch (const std::exception&) {
            box->close();  // gone before the error box comes
            throw;
        }
    });
    if (stored) ADeviceManager::SendMessage({WM_DATABASE_CHANGED, 1, 0, {}});
}

}  // namespace updater::pages
