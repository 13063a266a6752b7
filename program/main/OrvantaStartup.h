#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "program/main/TfrmMain.h"

namespace client {
class QtExecutor;
class ServerAccess;
}  // namespace client

namespace shell {

class SingleInstance;
class TfrmMessageLog;
class TfrmSplash;

// The program's start routine once its resource library is loaded and the
// application exists: one instance only (a second start hands "activate" to the
// first and ends), the splash until its timer stops, then the main window and the
// error-log window, and the event loop until the main window closes. The main window
// is made with the device server's shared objects; a server that cannot be reached
// ends the run with a box that names it.
class OrvantaStartup {
  public:
    // The name of the lock that keeps the program to one instance.
    static constexpr char kInstanceName[] = "Corvada";

    // How the run reaches the device server: fills in the main window's server
    // objects, or shows why it cannot and returns the exit code (non-zero). Without
    // one the run starts a ServerAccess on the GUI thread's executor.
    using ServerConnector = std::function<int(TfrmMain::ServerObjects& objects)>;

    explicit OrvantaStartup(ServerConnector connector = {}, QStringList arguments = {});
    ~OrvantaStartup();

    // Returns the exit code: 0 also for a second instance that handed over.
    int run();
    // Ends the run in order: the splash wait stops, the main window closes.
    void requestEnd();

    TfrmSplash* splash() const { return splash_.get(); }
    TfrmMain* mainWindow() const { return main_.get(); }
    TfrmMessageLog* messageLog() const { return messageLog_; }

  private:
    void onMessage(const QString& message);
    int connectServer(TfrmMain::ServerObjects& objects);

    ServerConnector connector_;
    QStringList arguments_;
    std::unique_ptr<client::QtExecutor> executor_;
    std::unique_ptr<client::ServerAccess> server_;
    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<TfrmSplash> splash_;
    std::unique_ptr<TfrmMain> main_;
    TfrmMessageLog* messageLog_ = nullptr;  // a child of the main window
    bool endRequested_ = false;
};

// The whole program: folders, resource library (its failure ends the program with
// a box and exit code 1), application, the data module, start routine.
int OrvantaMain(int argc, char** argv);

}  // namespace shell
