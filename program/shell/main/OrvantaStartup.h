#pragma once

#include <QString>
#include <memory>

namespace shell {

class SingleInstance;
class TfrmMain;
class TfrmMessageLog;
class TfrmSplash;

// The program's start routine once its resource library is loaded and the
// application exists: one instance only (a second start hands "activate" to the
// first and ends), the splash until its timer stops, then the main window and the
// error-log window, and the event loop until the main window closes.
class OrvantaStartup {
  public:
    // The name of the lock that keeps the program to one instance.
    static constexpr char kInstanceName[] = "Corvada";

    OrvantaStartup();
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

    std::unique_ptr<SingleInstance> instance_;
    std::unique_ptr<TfrmSplash> splash_;
    std::unique_ptr<TfrmMain> main_;
    TfrmMessageLog* messageLog_ = nullptr;  // a child of the main window
    bool endRequested_ = false;
};

// The whole program: folders, resource library (its failure ends the program with
// a box and exit code 1), application, start routine.
int OrvantaMain(int argc, char** argv);

}  // namespace shell
