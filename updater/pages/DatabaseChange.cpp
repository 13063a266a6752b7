#include "updater/pages/DatabaseChange.h"

#include <exception>

#include "updater/core/AXmlReadBackError.h"
#include "updater/core/MessageBoxStyle.h"
#include "updater/core/UpdaterHelpers.h"
#include "updater/core/UpdaterStrings.h"

namespace updater::pages {

bool ApplyDatabaseChange(const std::function<void()>& change) {
    try {
        change();
    } catch (const AXmlReadBackError&) {
        ShowMessage(LoadResString(kStrWarning), LoadResString(kStrDatabaseNotReadBack),
                    kBoxIconWarning | kBoxOk);
        return true;
    } catch (const std::exception&) {
        ShowMessage(LoadResString(kStrError), LoadResString(kStrDatabaseError),
                    kBoxIconError | kBoxOk);
        return false;
    }
    return true;
}

}  // namespace updater::pages
