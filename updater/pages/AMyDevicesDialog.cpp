/*
 * Feeds the three-step page with only the models marked as the user's own, and takes one out again
 * after a question. The action button arrives through OnAction at OnRemove, which changes a copy
 * of the selected record, writes it through ApplyDatabaseChange and announces the change only once
 * it is stored.
 */
#include "updater/pages/AMyDevicesDialog.h"

#include <exception>

#include "updater/core/AHardwareDatabase.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"
#include "updater/device/ADeviceManager.h"
#include "updater/pages/DatabaseChange.h"

namespace updater::pages {

namespace {
constexpr ADeviceStepsDialog::Layout kLayout{.captionId = 1035,
                                             .caption = kStrMyDevicesCaption,
                                             .firstLabelId = 1036,
                                             .typeListId = 1008,
                                             .manufacturerListId = 1010,
                                             .modelListId = 1011,
                                             .step4Id = 1042,
                                             .andOrId = 1043,
                                             .actionId = 1032,
                                             .action = kStrRemoveFromMyDevices,
                                             .applyId = 1033,
                                             .apply = kStrMyDevicesApplyToTalvo};
}  // namespace

AMyDevicesDialog::AMyDevicesDialog(QWidget* parent, AHardwareDatabase* database)
    : ADeviceStepsDialog(parent, database, kLayout) {
    setObjectName(QStringLiteral("AMyDevicesDialog"));
    // Called here because the base constructor cannot reach this class's Tree, on which Refresh
    // depends.
    Refresh();
}

const std::vector<AHardwareTypeNode>& AMyDevicesDialog::Tree() const {
    // Outlives the call, so the returned reference stays valid when there is no database.
    static const std::vector<AHardwareTypeNode> none;
    return database_ != nullptr ? database_->myDeviceTypes() : none;
}

void AMyDevicesDialog::OnRemove() {
    std::optional<AHardwareRecord> record = SelectedRecord();
    if (!record || database_ == nullptr) return;
    // Any answer but Yes returns before the record is changed or written.
    if (ShowMessage(LoadResString(kStrWarning), LoadResString(kStrRemoveItemQuestion),
                    kBoxIconWarning | kBoxYesNo) != kAnswerYes)
        return;
    // Removal clears a flag on the copy and stores it with Update; the record itself is not
    // deleted here.
    record->MyDevices = false;
    // The main window reloads this page and the database list.
    if (ApplyDatabaseChange([&] { database_->Update(*record); }))
        ADeviceManager::SendMessage({WM_DATABASE_CHANGED, 1, 0, {}});
}

}  // namespace updater::pages
