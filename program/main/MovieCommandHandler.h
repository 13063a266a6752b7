#pragma once

#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"
#include "program/main/UnitLifeCycle.h"

namespace dialogs {
class DialogLauncher;
}  // namespace dialogs

namespace shell {

using dialogs::DialogLauncher;

class ErrorLog;
class IMovie;
class MainWindowParts;
class MessageBoxPresenter;

// What the main window does with the system view's own commands (its FSCommand
// event): the buttons that open the settings dialogs, the labels that open a
// channel's dialog or rename it, the pods and boxes the user sets on the view, and
// the view's announcement that it is shown. It also switches the docked dialer (the
// "Dialer..." command) and handles its end. Plain decisions over the current unit,
// read through the getters each time; dialogs open through the DialogLauncher and
// the view is updated through MainWindowParts. A refusal of the server shows the
// error box and ends the command. Used on the user-interface thread only.
class MovieCommandHandler {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    struct Dependencies {
        // The window's unit now: an empty proxy when none is open, its type (0 none)
        // and the window's state of it.
        std::function<Unit()> unit;
        std::function<int()> unitType;
        std::function<UnitState()> unitState;
        DialogLauncher* launcher = nullptr;
        MainWindowParts* parts = nullptr;
        MessageBoxPresenter* presenter = nullptr;
        ErrorLog* log = nullptr;  // default: the program's log
        // The debug output; default: the trace category "orvanta.movie", off unless enabled.
        std::function<void(const QString& line)> debugOutput;
        // A device dropped on a target of the view; empty: nothing happens.
        std::function<void(const QString& target)> dragDrop;
    };

    explicit MovieCommandHandler(Dependencies dependencies);

    // The system view's commands reach FSCommand from now on; the window attaches each
    // system view it makes.
    void Attach(IMovie& movie);

    // One command of the movie with its argument; unknown commands are ignored.
    void FSCommand(const QString& command, const QString& argument);
    // A button of the view (the pods' buttons carry their pod commands as names).
    // Ignored unless the unit is offline or online (states 1 and 2).
    void HandleMovieButton(const QString& name);
    // A label of the view: "letter|number", the channel's settings dialog.
    void HandleSelectLabel(const QString& code);

    // The "Dialer..." command: docks the dialer, or back to the view when it is docked.
    void ToggleDialer();
    // The docked dialer has gone, whatever closed it: the view of the unit comes back.
    void DockedDialerDestroyed();

  private:
    bool Run(const std::function<void()>& command);
    void MovieButton(const QString& name);
    void PodButton(const QString& name, const Unit& unit);
    void SelectLabel(const QString& code);
    void SetLabel(const QString& argument);
    void SetPod(const QString& argument);
    void SetPresence(bool m4x, const QString& text);
    void IntroShown(const QString& argument);
    void Debug(const QString& line);
    // The number in an argument of the view, or -1 after an error-log line when it is none.
    int LabelNumber(const QString& command, const QString& argument, const QString& digits);

    Dependencies deps_;
};

}  // namespace shell
