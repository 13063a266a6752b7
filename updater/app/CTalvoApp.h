#pragma once

#include <QApplication>
#include <memory>

#include "platform/instance/InstanceLock.h"
#include "updater/device/GuiThreadCaller.h"

class AHardwareDatabase;
class QSocketNotifier;

// The application object: one instance per user, which runs the main window until
// it closes. A termination signal closes it as the user would.
class CTalvoApp : public QApplication {
    Q_OBJECT

  public:
    static constexpr const char* kInstanceName = "Flashmere";

    CTalvoApp(int& argc, char** argv);
    ~CTalvoApp() override;

    // False when another instance runs already: the program then ends without a
    // window, saying so on standard error.
    // Otherwise runs the main window on `database` and returns when it has closed.
    bool InitInstance(AHardwareDatabase* database);

  private:
    // One request to end the run: the main loop, and every wait for the library that
    // may be given up (a firmware download only at a second request).
    void EndRun();

    platform::InstanceLock instance_{kInstanceName};
    updater::GuiThreadCaller guiCaller_;
    std::unique_ptr<QSocketNotifier> terminate_;
    // Set by a termination signal; one that came before the event loop runs ends the
    // program too (quit is lost then: the loop's start clears it).
    bool terminated_ = false;
};
