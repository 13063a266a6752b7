/*
 * Tracks whether an import is under way, shows a notice meanwhile and ends the state by a timer if
 * nothing else does. SetImportBusy starts and stops it, and the life cycle object reports the end
 * through the callback set in the constructor.
 */
#include "program/main/ImportMonitor.h"

#include <utility>

#include "idl/TANDUServeLibProxy.h"
#include "program/client/RunServerCommand.h"
#include "program/client/ServerError.h"
#include "program/shell/ErrorLog.h"
#include "program/main/UnitLifeCycle.h"

namespace shell {

using namespace TANDUServeLib;

ImportMonitor::ImportMonitor(Dependencies dependencies)
    : deps_(std::move(dependencies)), tmrImportTimeout_([this] { ImportTimeout(); }) {
    if (deps_.log == nullptr) deps_.log = &ErrorLog::instance();
    deps_.life->setImportBusyEnded([this] { SetImportBusy(false); });
}

bool ImportMonitor::QualityIsCurrent() {
    const UnitLifeCycle::Unit unit = deps_.life->currentUnit();
    if (!unit) return false;
    EQuality quality = QUALITY_UNKNOWN;
    // A quality that cannot be read counts as not current: the time-out still ends it.
    client::runServerCommand(*deps_.presenter, [&] { client::check(unit.get_Quality(&quality)); });
    // The test relies on the order of the enumeration's values.
    return quality >= QUALITY_CURRENT_ERROR;
}

void ImportMonitor::SetImportBusy(bool on) {
    if (on == busy_) return;
    // A start while the quality is already current falls through to the ending path below, so no
    // timer runs.
    if (on && !QualityIsCurrent()) {
        busy_ = true;
        deps_.life->Post(UnitLifeCycle::PostedCall::ShowImportNotice);
        tmrImportTimeout_.start(kImportTimeout);
        return;
    }
    busy_ = false;
    tmrImportTimeout_.stop();
    deps_.life->Post(UnitLifeCycle::PostedCall::HideImportNotice);
}

void ImportMonitor::ImportTimeout() {
    tmrImportTimeout_.stop();
    busy_ = false;
    // A direct callback hides the notice at once; otherwise the hiding is posted.
    if (deps_.hideNotice)
        deps_.hideNotice();
    else
        deps_.life->Post(UnitLifeCycle::PostedCall::HideImportNotice);
    deps_.log->addLine(timedOutText());
    if (deps_.showErrorLog) deps_.showErrorLog();
}

}  // namespace shell
