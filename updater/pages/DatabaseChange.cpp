/*
 * Runs a database change and turns its exceptions into message boxes, so callers need only the
 * returned bool: true when the change counts as made, false when it failed.
 */
#include "updater/pages/DatabaseChange.h"

#include <exception>

#include "platform/text/Utf.h"
#include "updater/core/AXmlReadBackError.h"
#include "updater/core/AXmlReadOnlyError.h"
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
        // True despite the warning: the caller goes on as after a normal save.
        return true;
    } catch (const AXmlReadOnlyError& error) {
        // Not a fault to report but the user's own choice: say which file and why.
        platform::UString why = LoadResString(kStrDatabaseReadOnly);
        // Puts the file's path in place of the two characters "%s"; a text without them is shown
        // as it is.
        if (const auto at = why.find(u"%s"); at != platform::UString::npos)
            why.replace(at, 2, platform::utf8ToUtf16(error.file().string()));
        ShowMessage(LoadResString(kStrError), LoadResString(kStrDatabaseError) + u"\n" + why,
                    kBoxIconError | kBoxOk);
        return false;
    } catch (const std::exception&) {
        // Other standard exceptions get the general text, without their own message.
        ShowMessage(LoadResString(kStrError), LoadResString(kStrDatabaseError),
                    kBoxIconError | kBoxOk);
        return false;
    }
    return true;
}

}  // namespace updater::pages
