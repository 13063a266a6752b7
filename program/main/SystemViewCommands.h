#pragma once

#include <QString>
#include <functional>

#include "idl/TANDUServeLibProxy.h"

namespace shell {

class IMovie;

// What the main window tells its system view: the view modes, the channel labels,
// the pod and presence icons and the unit's status line. Plain decisions over the
// unit and the current movie; the window shows and hides the view through the host.
// Calls to the unit throw client::ServerError when the server refuses them, so the
// window runs them through runServerCommand.
class SystemViewCommands {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    // Groups of SendChannelLabels; kAllGroups sends every one.
    static constexpr int kAllGroups = 9;

    // What the window does around the movie. Every hook may be empty.
    struct Host {
        std::function<void(bool visible)> setMovieVisible;
        std::function<void(int context)> setHelpContext;
        // Closes the docked dialer when there is one.
        std::function<void()> closeDockedDialer;
        // View mode 3: docks a dialer bound to the unit in place of the view; false
        // when none was made (no dialer yet, or one is docked already), and the mode
        // stays as it was. Until the dialer exists the hook stays empty.
        std::function<bool(const Unit& unit, int unitType)> openDockedDialer;
        // After the mode changed: the window updates its caption.
        std::function<void(int mode)> modeChanged;
    };

    explicit SystemViewCommands(Host host = {});

    // The movie of the current unit type (it changes when another type is opened);
    // null while there is none, and then nothing is sent.
    void setMovie(IMovie* movie) { movie_ = movie; }
    IMovie* movie() const { return movie_; }

    int viewMode() const { return mode_; }
    // 0 nothing, 1 the empty start, 2 the unit (needs one), 3 the docked dialer.
    // Nothing happens when `mode` is the current one. A null unit is no unit.
    void setViewMode(const Unit& unit, int unitType, int mode);

    // "SetLabels|<letter>|..." of one group, or of every group for kAllGroups.
    void sendChannelLabels(const Unit& unit, int group);
    // The pods, the boxes present and whether the unit is online.
    void updatePodIcons(const Unit& unit, int unitType);
    // The status line: the unit's name online, "Offline", or none without a unit.
    void showUnitStatus(const Unit& unit);

  private:
    void write(const QString& command);
    void send(const QString& command, const QString& arg1 = QString(),
              const QString& arg2 = QString());
    void showMovie(bool visible);
    void closeDialer();
    void setHelpContext(int context);

    Host host_;
    IMovie* movie_ = nullptr;
    int mode_ = 0;
};

}  // namespace shell
