#pragma once

#include <QString>

#include "idl/TANDUServeLibProxy.h"

namespace shell {

class IMovie;

// The colours of the status bar's LEDs.
enum class LedColour { Red, Yellow, Green };

// The enabled state of the main window's commands, as the unit's state decides it.
// With no unit open the import command keeps its state (`importEnabled` -1).
struct MainActionStates {
    bool dialer = false;
    bool firmwareLoader = false;
    bool systemChecks = false;
    int importEnabled = -1;     // -1 unchanged, 0 disabled, 1 enabled
    bool unitCommands = false;  // phone book, save, save as, regional settings,
                                // tool box page, event log, edit device list
    bool switchToConnectionsPage = false;
};

// What the unit's life cycle asks of the main window's other parts: the status bar,
// the connection list, the system view and the window itself. The window forwards
// each call to the part that owns it; tests record them. Calls that read the unit get
// it as an argument (a null proxy when no unit is open), so the parts keep no unit of
// their own.
class MainWindowParts {
  public:
    using Unit = TANDUServeLib::ITANDUUnitObjProxy;

    virtual ~MainWindowParts() = default;

    // Status bar.
    virtual void setCommLed(LedColour colour) = 0;
    virtual void updateConnectionLabel(const Unit& unit) = 0;
    virtual void setCallState(const Unit& unit, int kind) = 0;
    virtual void layoutMuteGatingPanel(int unitType) = 0;  // 0: no unit, hides the panel
    virtual void updateMuteGatingLeds(const Unit& unit, int unitType) = 0;
    virtual void resetMicLeds() = 0;
    virtual void updateLastPresetLabel(const Unit& unit, int unitType) = 0;
    virtual void setLastPresetVisible(bool visible) = 0;

    // Connection list.
    virtual void refreshConnectionList() = 0;
    virtual void updateConnectionImages() = 0;

    // System view: the movie of a unit type, its modes and what it shows of the unit.
    virtual void loadSystemView(int unitType) = 0;
    virtual void setViewMode(const Unit& unit, int unitType, int mode) = 0;
    virtual int viewMode() const = 0;
    virtual void showUnitStatus(const Unit& unit) = 0;
    // The movie of the dialer docked in place of the view; null while none is.
    virtual IMovie* dockedDialerMovie() const = 0;
    virtual void sendChannelLabels(const Unit& unit, int group) = 0;
    virtual void updatePodIcons(const Unit& unit, int unitType) = 0;
    // Device labels of external devices on channels; nothing until those exist.
    virtual void refreshDeviceLabels(const Unit& unit) = 0;

    // The window.
    virtual void setCaption(const QString& caption) = 0;
    virtual void applyActions(const MainActionStates& states) = 0;
    virtual void setPresetMenuVisible(bool visible) = 0;
    virtual void setDeviceToolBoxChecked(bool checked) = 0;
    // The left bar shows its "Device Toolbox" page.
    virtual void selectDeviceToolboxPage() = 0;
    virtual void closeOtherWindows() = 0;
};

}  // namespace shell
