#pragma once

#include <QString>
#include <chrono>
#include <functional>

#include "program/dialogs/controls/ClockTimer.h"

namespace shell {

class ErrorLog;
class MessageBoxPresenter;
class UnitLifeCycle;

// The import's busy state: the notice is up and the time-out runs from an import until
// the unit's data is current again, or until the time-out only logs that it was not.
// The time-out goes by the process-wide clock. Used on the user-interface thread only.
class ImportMonitor {
  public:
    static constexpr std::chrono::milliseconds kImportTimeout{60000};

    struct Dependencies {
        UnitLifeCycle* life = nullptr;
        MessageBoxPresenter* presenter = nullptr;
        ErrorLog* log = nullptr;  // default: the program's log
        std::function<void()> showErrorLog;
        // Closes the notice at once (the time-out); none: a posted hide.
        std::function<void()> hideNotice;
    };

    // Ends the busy state whenever the life cycle sees current data again.
    explicit ImportMonitor(Dependencies dependencies);
    ImportMonitor(const ImportMonitor&) = delete;
    ImportMonitor& operator=(const ImportMonitor&) = delete;

    // On while the unit's quality is below current: the notice is posted and the
    // time-out starts. Otherwise off: the time-out stops and the notice's hide is posted.
    // Nothing happens when `on` is the state already.
    void SetImportBusy(bool on);
    bool importBusy() const { return busy_; }
    bool timeoutRunning() const { return tmrImportTimeout_.isActive(); }

    static QString timedOutText() { return QStringLiteral("Import timed out."); }

  private:
    void ImportTimeout();
    bool QualityIsCurrent();

    Dependencies deps_;
    bool busy_ = false;
    controls::ClockTimer tmrImportTimeout_;
};

}  // namespace shell
